// The engine's log: formats a line and hands it to the sink under one lock.
#include "engine/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

// Set by silenceLog: lines are dropped before they are formatted.
std::atomic<bool> g_discarding{false};

// Standard output's text while a batch is open (guarded by sinkMutex).
struct GatheredOutput {
  int openBatches = 0;
  size_t used = 0;
  char text[64 * 1024];

  void writeOut() {
    if (used) std::fwrite(text, 1, used, stdout);
    used = 0;
  }
};

GatheredOutput& gathered() {
  static GatheredOutput* output = [] {
    sinkMutex();                        // made first, so it outlives the exit handler below
    auto* made = new GatheredOutput();  // lives for the process
    // A process that exits inside a batch (a script's os.exit) still writes what it gathered.
    std::atexit([] {
      std::unique_lock<std::mutex> lock(sinkMutex(), std::try_to_lock);
      if (lock.owns_lock()) gathered().writeOut();
      std::fflush(stdout);
    });
    return made;
  }();
  return *output;
}

// Caller holds sinkMutex (or is inside the sink, which holds it).
void writeDefault(const char* text, size_t size, bool newline) {
  GatheredOutput& out = gathered();
  const size_t needed = size + (newline ? 1 : 0);
  if (out.openBatches > 0 && needed <= sizeof out.text) {
    if (out.used + needed > sizeof out.text) out.writeOut();
    std::memcpy(out.text + out.used, text, size);
    out.used += size;
    if (newline) out.text[out.used++] = '\n';
    return;
  }
  out.writeOut();
  std::fwrite(text, 1, size, stdout);
  if (newline) std::fputc('\n', stdout);
  if (out.openBatches == 0) std::fflush(stdout);
}

// Hands one formatted line to the sink, or to the default output.
void deliver(const char* text, size_t size) {
  // A sink that logs (directly or through code it calls) would wait for its own lock: its lines
  // go to the default output instead.
  thread_local bool inSink = false;
  if (inSink) {
    writeDefault(text, size, true);
    return;
  }
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (currentSink()) {
    inSink = true;
    currentSink()(std::string(text, size));
    inSink = false;
  } else {
    writeDefault(text, size, true);
  }
}

}  // namespace

void log(const char* format, ...) {
  if (g_discarding.load(std::memory_order_relaxed)) return;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  const char* text = small;
  size_t size = 0;
  std::vector<char> big;
  if (n < 0) {
    text = format;
    size = std::strlen(format);
  } else if (static_cast<size_t>(n) < sizeof small) {
    size = static_cast<size_t>(n);
  } else {
    big.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    text = big.data();
    size = static_cast<size_t>(n);
  }
  va_end(copy);
  deliver(text, size);
}

void logText(const char* text, size_t size) {
  if (g_discarding.load(std::memory_order_relaxed)) return;
  deliver(text, size);
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  g_discarding.store(false, std::memory_order_relaxed);
  return previous;
}

LogSink silenceLog() {
  LogSink previous = setLogSink([](const std::string&) {});
  g_discarding.store(true, std::memory_order_relaxed);
  return previous;
}

void writeOutput(const char* text, size_t size) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  writeDefault(text, size, false);
}

OutputBatch::OutputBatch() {
  std::lock_guard<std::mutex> lock(sinkMutex());
  ++gathered().openBatches;
}

OutputBatch::~OutputBatch() {
  std::lock_guard<std::mutex> lock(sinkMutex());
  GatheredOutput& out = gathered();
  if (--out.openBatches > 0) return;
  out.writeOut();
  std::fflush(stdout);
}

}  // namespace engine
