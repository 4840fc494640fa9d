// UserDefault
#include "engine/core/UserDefault.h"
