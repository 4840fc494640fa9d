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
  // Why the bytes cannot be trusted as the file's content (not a regular file, a read that
  // failed), or null while all is well. The loader refuses a file that reports one.
  virtual const char* problem() const { return nullptr; }

  // A file read through the C library's buffered streams (fopen/fread/fclose). Null when
  // `path` cannot be opened with `mode`. A directory or device opens, but reports "not a
  // file" as its problem and reads nothing.
  static std::unique_ptr<File> openStdio(const std::string& path, const char* mode = "rb");
};

}  // namespace swf
