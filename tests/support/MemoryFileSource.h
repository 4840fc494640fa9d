// Files held in memory behind the engine's file utilities: stands in for a package archive in
// tests of the readers that go through the file source. Paths it lacks go to the disk.
#pragma once

#include <map>
#include <string>

#include "engine/core/FileSource.h"

namespace testsupport {

class MemoryFileSource : public engine::FileSource {
 public:
  std::map<std::string, std::string> files;

  bool isFile(const std::string& path) const override {
    return files.count(path) > 0 || disk_.isFile(path);
  }
  bool readAll(const std::string& path, std::string* out, std::string* why) const override {
    auto it = files.find(path);
    if (it == files.end()) return disk_.readAll(path, out, why);
    *out = it->second;
    return true;
  }

 private:
  engine::DiskFileSource disk_;
};

}  // namespace testsupport
