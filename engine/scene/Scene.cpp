// Scene
#include "engine/scene/Scene.h"
