// The engine's log: formats a line and hands it to the sink under one lock.
#include "engine/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/base/PlatformLog.h"

namespace engine {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& currentSink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void log(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string line;
  if (n < 0) {
    line = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    line.assign(small, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    line.assign(big.data(), static_cast<size_t>(n));
  }
  va_end(copy);

  // A sink that logs (directly or through code it calls) would wait for its own lock: its lines
  // go to the platform log instead.
  thread_local bool inSink = false;
  if (inSink) {
    writePlatformLogLine(line);
    return;
  }
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (currentSink()) {
    inSink = true;
    currentSink()(line);
    inSink = false;
  } else {
    writePlatformLogLine(line);
  }
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

}  // namespace engine
