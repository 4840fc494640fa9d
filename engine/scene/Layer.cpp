// Layer
#include "engine/scene/Layer.h"
