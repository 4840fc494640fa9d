// IntervalActions
#include "engine/actions/IntervalActions.h"
