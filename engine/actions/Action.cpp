// Action
#include "engine/actions/Action.h"
