// Director
#include "engine/scene/Director.h"
