// ActionManager
#include "engine/actions/ActionManager.h"
