// The desktop platform log: one line per call on standard output, flushed so that a crash or a
// parent process reading the pipe loses nothing.
#include <cstdio>

#include "engine/base/PlatformLog.h"

namespace engine {

void writePlatformLogLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace engine
