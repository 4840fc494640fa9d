// Notice of changes to files of one kind anywhere under a folder, through the kernel's file
// events (inotify): a look costs one read and allocates nothing while nothing changed.
#pragma once

#include <string>
#include <unordered_map>

namespace engine {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches `folder` and every folder under it (at most kMaxFolders) for files whose names end
  // in `suffix` (".lua") being written, added, renamed or removed. False with a log line when
  // the folder cannot be watched. A watch already open is closed first.
  bool open(const std::string& folder, const std::string& suffix);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // True when such a file changed since the last look. A folder made, moved or removed under
  // the watched one counts as a change (it may hold such files; a new one is watched from then
  // on), and so do events the kernel had to drop.
  bool changed();

  static constexpr size_t kMaxFolders = 512;

 private:
  void watchTree(const std::string& folder);
  void watchFolder(const std::string& folder);
  bool matches(const char* name) const;

  int fd_ = -1;
  std::string suffix_;
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder, ending in '/'
  bool warnedFull_ = false;
};

}  // namespace engine
