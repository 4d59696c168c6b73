#include "ui/scrolllist.h"
