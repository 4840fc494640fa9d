// Folder watch over inotify: one watch per folder, the events read without blocking.
#include "engine/core/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/base/Log.h"

namespace engine {

namespace {

// Tells a polling caller whether anything relevant has changed in a folder tree since it last
// asked. inotify does not cover subfolders, so open adds a watch for each folder it finds, and
// folders_ maps every watch descriptor back to its path. changed drains the queued events, adds
// watches for folders that appear and forgets those the kernel has dropped.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                 IN_MOVED_TO | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderWatch::~FolderWatch() { close(); }

bool FolderWatch::open(const std::string& folder, const std::string& suffix) {
  close();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    log("FolderWatch: %s is not a folder", folder.c_str());
    return false;
  }
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    log("FolderWatch: cannot watch %s: %s", folder.c_str(), std::strerror(errno));
    return false;
  }
  suffix_ = suffix;
  watchTree(folder);
  // Empty when even the top folder could not be watched, for example because the user's inotify
  // watch limit is reached.
  if (folders_.empty()) {
    close();
    return false;
  }
  return true;
}

void FolderWatch::close() {
  // Closing the descriptor also releases its watches in the kernel, so they need no separate
  // removal.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  folders_.clear();
  warnedFull_ = false;
}

void FolderWatch::watchFolder(const std::string& folder) {
  if (folders_.size() >= kMaxFolders) {
    if (!warnedFull_)
      log("FolderWatch: more than %zu folders; the rest are not watched", kMaxFolders);
    warnedFull_ = true;
    return;
  }
  const int wd = inotify_add_watch(fd_, folder.c_str(), kFileEvents | IN_ONLYDIR);
  if (wd < 0) {
    log("FolderWatch: cannot watch %s: %s", folder.c_str(), std::strerror(errno));
    return;
  }
  // inotify returns the same descriptor for a folder it already watches, so watching one again
  // updates its path instead of adding an entry. The trailing slash lets changed append a child's
  // name directly.
  std::string& path = folders_[wd];
  path = folder;
  if (path.empty() || path.back() != '/') path += '/';
}

void FolderWatch::watchTree(const std::string& folder) {
  namespace fs = std::filesystem;
  watchFolder(folder);
  std::error_code error;
  // Errors go to the error code instead of being thrown; one that stops the walk leaves the
  // folders added so far watched.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (folders_.size() >= kMaxFolders) break;
    if (it->is_directory(error) && !it->is_symlink(error)) watchFolder(it->path().string());
  }
}

bool FolderWatch::matches(const char* name) const {
  const size_t length = std::strlen(name);
  // With suffix ".lua", "a.lua" is compared from offset 1 and matches, while "lua" is too short.
  // An empty suffix matches every name.
  return length >= suffix_.size() &&
         std::memcmp(name + length - suffix_.size(), suffix_.data(), suffix_.size()) == 0;
}

bool FolderWatch::changed() {
  if (fd_ < 0) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing more waiting
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events vary in length: a fixed header, then len bytes of padded name, so the step must
      // include both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const char* name = event->len ? event->name : "";
      if (event->mask & IN_Q_OVERFLOW) {
        // The kernel's queue overflowed and events were lost, so a change has to be assumed.
        changed = true;
      } else if (event->mask & IN_IGNORED) {
        // The kernel has removed this watch, for instance after its folder was deleted. Erasing
        // the entry also frees a place under kMaxFolders.
        folders_.erase(event->wd);
      } else if (event->mask & IN_ISDIR) {
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          auto parent = folders_.find(event->wd);
          // A folder made or moved in may already hold files by the time it is watched.
          if (parent != folders_.end()) watchTree(parent->second + name);
          // Folder events count whatever the suffix, since the folder may bring or take matching
          // files with it.
          changed = true;
        } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
          changed = true;
        }
      } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // These events concern the watched folder itself and carry no name, so they are handled
        // before the suffix test.
        changed = true;
      } else if (matches(name)) {
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace engine
