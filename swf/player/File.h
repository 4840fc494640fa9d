// The player's file object: what a registered file opener returns and the loader reads from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace swf {

class File {
 public:
  virtual ~File() = default;
  // Reads up to `size` bytes; returns how many were read (0 at the end or on error).
  virtual size_t read(void* buffer, size_t size) = 0;
  // Total length in bytes, or -1 when unknown.
  virtual int64_t length() = 0;

  // A file read through the C library's buffered streams (fopen/fread/fclose). Null when
  // `path` cannot be opened with `mode`.
  static std::unique_ptr<File> openStdio(const std::string& path, const char* mode = "rb");
};

}  // namespace swf
