// Unpacks zip archives under a destination directory, refusing entry names that would escape it.
#pragma once

#include <functional>
#include <string>

namespace engine {

class ZipUnpacker {
 public:
  // Creates a directory path (all levels); returns non-zero when it may be used afterwards.
  using MakeDirectory = std::function<int(const std::string& path)>;

  // Longest entry name accepted, in bytes; the name buffer holds it plus the terminator.
  static constexpr size_t kNameBufferSize = 512;
  // Size of the buffer each entry's data is copied through.
  static constexpr size_t kCopyBufferSize = 8192;

  // Turns a zip entry name into a path relative to the destination. Backslashes count as
  // separators (archives made on Windows). Returns false, leaving *relative untouched, for a name
  // that is empty, absolute, starts with a drive letter ("C:") or holds a ".." step: such an entry
  // must not be written. A directory entry keeps its trailing "/".
  static bool safeRelativePath(const std::string& name, std::string* relative);

  // Unpacks every entry of `archive` under `destination` (a directory that ends in a path
  // separator and exists), in archive order; the log lines name each failure. Directory entries
  // and the missing parents of file entries are made with `makeDirectory` (a quiet mkdir -p when
  // empty). Unsafe names are skipped with a log line. Existing files are replaced. Returns true
  // when every entry was handled, false at the first failure (earlier entries stay on disk).
  static bool unpack(const std::string& destination, const std::string& archive,
                     const MakeDirectory& makeDirectory = MakeDirectory());

  // mkdir -p with mode 0777 and no output; returns 1 when `path` is a directory afterwards.
  static int makeDirectories(const std::string& path);
};

}  // namespace engine
