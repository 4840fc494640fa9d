// The engine's log: printf-style UTF-8 lines to a replaceable sink, plus the debug assertion.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace engine {

// Receives one formatted line without its trailing newline. Called from any thread, one call at
// a time (the log serialises calls).
using LogSink = std::function<void(const std::string& line)>;

// Formats and hands one line to the sink (standard output by default). Safe from any thread.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands one line that is already formatted (`size` bytes, no newline) to the sink, like log.
void logText(const char* text, size_t size);

// Replaces the sink; an empty function restores the default. Returns the previous sink.
LogSink setLogSink(LogSink sink);

// Drops every line, unformatted, until the returned sink is put back (benchmarks).
LogSink silenceLog();

// Writes text that is already whole lines to standard output, in order with the default sink's
// log lines (the packet hex lines). Safe from any thread.
void writeOutput(const char* text, size_t size);

// While one is open (on any thread), what goes to standard output through the log is gathered
// and written in large blocks, in order, and flushed when the last one closes: a busy stretch
// (one frame's received packets) costs no write per line.
class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  OutputBatch& operator=(const OutputBatch&) = delete;
};

}  // namespace engine

// A precondition check for programmer errors: logs "Assert failed: MSG" and lets the call go on.
#define ENGINE_ASSERT(cond, msg)                            \
  do {                                                      \
    if (!(cond)) ::engine::log("Assert failed: %s", (msg)); \
  } while (0)
