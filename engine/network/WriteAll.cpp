// Writes until the whole buffer is out, retrying short writes and interrupted calls.
#include "engine/network/WriteAll.h"

#include <errno.h>
#include <unistd.h>

namespace engine {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace engine
