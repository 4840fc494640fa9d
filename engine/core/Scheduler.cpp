// Scheduler
#include "engine/core/Scheduler.h"
