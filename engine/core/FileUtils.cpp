// FileUtils
#include "engine/core/FileUtils.h"
