// The engine's log: printf-style UTF-8 lines to a replaceable sink, plus the debug assertion.
#pragma once

#include <functional>
#include <string>

namespace engine {

// Receives one formatted line without its trailing newline. Called from any thread, one call at
// a time (the log serialises calls).
using LogSink = std::function<void(const std::string& line)>;

// Formats and hands one line to the sink (by default the platform log of
// engine/base/PlatformLog.h: standard output here). Safe from any thread.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink; an empty function restores the default. Returns the previous sink.
LogSink setLogSink(LogSink sink);

// Drops every line until the returned sink is put back (benchmarks).
inline LogSink silenceLog() {
  return setLogSink([](const std::string&) {});
}

}  // namespace engine

// A precondition check for programmer errors: logs "Assert failed: MSG" and lets the call go on.
#define ENGINE_ASSERT(cond, msg)                            \
  do {                                                      \
    if (!(cond)) ::engine::log("Assert failed: %s", (msg)); \
  } while (0)
