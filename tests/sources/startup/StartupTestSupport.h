// Shared pieces of the start-up tests: an in-process VM with the recording host class, a log
// capture, and a script engine with handlers made from Lua source.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "engine/base/Log.h"

namespace startup_test {

// The process's one VM, with the recording cn.quil.zentor.Zentor on its class path, handed to
// the engine's JNI support. Null when the VM cannot start.
JavaVM* sharedVm();

// How many times the host method `name` was called since the last resetHost().
int hostCalls(const char* name);
// Clears the counts and sets what getVersion answers (or that it throws).
void resetHost(int version = 0, bool versionThrows = false);

// A Java string (local reference) of UTF-8 text.
jstring javaString(const std::string& text);

class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  const std::vector<std::string>& lines() const { return lines_; }
  int count(const std::string& line) const;
  // Lines that contain `part`.
  int countContaining(const std::string& part) const;

 private:
  engine::LogSink previous_;
  std::vector<std::string> lines_;
};

// Runs `source` on the default script engine (made active), which must leave one function on
// the stack as its result, and stores it as a handler. Returns the handler id (0 on failure).
int makeHandler(const std::string& source);
// Evaluates `expression` on the default script engine and returns it as a string ("" if nil).
std::string evalString(const std::string& expression);

}  // namespace startup_test
