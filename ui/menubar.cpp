#include "ui/menubar.h"
