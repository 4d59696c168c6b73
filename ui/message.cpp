#include "ui/message.h"
