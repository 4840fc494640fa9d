// The phone's platform log: one logcat entry per line under the tag "game".
#include <android/log.h>

#include <string>

#include "engine/base/PlatformLog.h"

namespace engine {
namespace {
std::string& pendingLine() {  // guarded by the engine's log lock, like every call here
  static std::string* line = new std::string();
  return *line;
}
}  // namespace

void writePlatformLog(const char* text, size_t size) {
  std::string& line = pendingLine();
  for (size_t i = 0; i < size; ++i) {
    if (text[i] != '\n') {
      line += text[i];
      continue;
    }
    __android_log_write(ANDROID_LOG_INFO, "game", line.c_str());
    line.clear();
  }
}

void flushPlatformLog() {}

}  // namespace engine
