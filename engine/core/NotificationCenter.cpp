// NotificationCenter
#include "engine/core/NotificationCenter.h"
