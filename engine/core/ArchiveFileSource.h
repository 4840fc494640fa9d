// A file source over a zip archive, the way a phone serves the installed package's assets:
// paths under a mount point name archive entries; every other path goes to the next source.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/FileSource.h"

namespace engine {

class ArchiveFileSource final : public FileSource {
 public:
  // Opens `archivePath` and indexes the entries whose names start with `entryPrefix` (for an
  // Android package, "assets/"). A path "<mountPoint><name>" then reads entry
  // "<entryPrefix><name>"; other paths go to `next` (not owned; it must outlive this source).
  // Returns null, with a log line, when the archive cannot be opened or read.
  static std::unique_ptr<ArchiveFileSource> open(const std::string& archivePath,
                                                 const std::string& entryPrefix,
                                                 const std::string& mountPoint,
                                                 const FileSource* next);
  ~ArchiveFileSource() override;

  bool isFile(const std::string& path) const override;
  bool readAll(const std::string& path, std::string* out, std::string* why) const override;

  // An entry larger than this (as stored in the archive, or as it inflates) is refused.
  static constexpr uint64_t kMaxEntryBytes = 256u << 20;

 private:
  struct Entry {
    uint64_t directoryOffset;  // minizip's position of the entry's central directory record
    uint64_t entryNumber;
    uint64_t size;
  };
  ArchiveFileSource(void* zip, std::string archivePath, std::string mountPoint,
                    const FileSource* next);
  // The entry that `path` names, or null when the path is outside the mount point or missing.
  const Entry* find(const std::string& path) const;

  mutable std::mutex mutex_;  // guards zip_: minizip's handle reads one entry at a time
  void* zip_;
  const std::string archivePath_;
  const std::string mountPoint_;
  const FileSource* next_;
  std::map<std::string, Entry> entries_;  // by the name below the mount point; set once
};

}  // namespace engine
