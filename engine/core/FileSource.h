// Where the file utilities read files from: the interface, and the file system's own source.
// A phone build adds a source over the installed package archive, whose assets are entries of
// the archive rather than files (see ArchiveFileSource.h).
#pragma once

#include <string>

namespace engine {

class FileSource {
 public:
  virtual ~FileSource() = default;
  // True when `path` names a regular file this source can read. Safe from any thread.
  virtual bool isFile(const std::string& path) const = 0;
  // Reads the whole file into *out. On failure returns false with *out empty and *why saying
  // what went wrong (for the caller's log line). Safe from any thread.
  virtual bool readAll(const std::string& path, std::string* out, std::string* why) const = 0;
};

// The file system: stat() and stdio, paths as they are.
class DiskFileSource final : public FileSource {
 public:
  bool isFile(const std::string& path) const override;
  bool readAll(const std::string& path, std::string* out, std::string* why) const override;
};

}  // namespace engine
