// CallFunc
#include "engine/actions/CallFunc.h"
