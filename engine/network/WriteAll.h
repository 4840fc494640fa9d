// Writing a whole buffer to a file descriptor (downloads and unpacking).
#pragma once

#include <cstddef>

namespace engine {

// Writes all of [data, data + size) to fd, retrying short and interrupted writes. False on the
// first error.
bool writeAll(int fd, const char* data, size_t size);

}  // namespace engine
