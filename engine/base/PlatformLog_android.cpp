// The phone's platform log: one logcat entry per line under the tag "game".
#include <android/log.h>

#include "engine/base/PlatformLog.h"

namespace engine {

void writePlatformLogLine(const std::string& line) {
  __android_log_write(ANDROID_LOG_INFO, "game", line.c_str());
}

}  // namespace engine
