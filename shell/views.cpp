#include "shell/views.h"

namespace melo {

// Each view fills its entry when it is built.
ViewRoutines g_views[kViewCount] = {};

}  // namespace melo
