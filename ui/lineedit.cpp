#include "ui/lineedit.h"
