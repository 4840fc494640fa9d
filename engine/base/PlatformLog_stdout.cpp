// The desktop platform log: standard output, flushed when the log asks (after each line outside
// an output batch), so that a crash or a parent process reading the pipe loses nothing.
#include <cstdio>

#include "engine/base/PlatformLog.h"

namespace engine {

void writePlatformLog(const char* text, size_t size) { std::fwrite(text, 1, size, stdout); }

void flushPlatformLog() { std::fflush(stdout); }

}  // namespace engine
