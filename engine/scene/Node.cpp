// Node
#include "engine/scene/Node.h"
