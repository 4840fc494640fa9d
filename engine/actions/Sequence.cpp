// Sequence
#include "engine/actions/Sequence.h"
