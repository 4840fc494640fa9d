// Sends standard output to /dev/null while it lives: some code under measurement prints a line
// per item (packet heads, created folders), which must not reach the terminal or skew the time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace bench_support {

class StdoutToDevNull {
 public:
  StdoutToDevNull() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
  }
  ~StdoutToDevNull() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutToDevNull(const StdoutToDevNull&) = delete;
  StdoutToDevNull& operator=(const StdoutToDevNull&) = delete;

 private:
  int saved_;
};

}  // namespace bench_support
