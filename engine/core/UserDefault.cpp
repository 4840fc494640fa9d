// Settings store: an escaped key=value text file replaced atomically on every change.
#include "engine/core/UserDefault.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/core/SettingsText.h"

namespace engine {

namespace {
// Keeps the settings in a map and mirrors it to one text file. The getters, the string setter and
// flush() take the mutex, let ensureLoaded() fill the map and then work on it; a string change
// writes the whole map through save(). Neither ensureLoaded() nor save() locks, so callers must
// hold the mutex.
const char kFileName[] = "UserDefault.txt";

UserDefault* g_instance = nullptr;
std::function<void()> g_beforeRename;

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // write() may take less than asked: if 4096 of 10000 bytes go through, the next round offers
    // the other 5904.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// "/data/a.txt" gives "/data" and "a.txt" gives "."; "/a.txt" needs its own case because cutting
// at the slash would leave nothing.
std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

UserDefault* UserDefault::getInstance() {
  if (!g_instance) g_instance = new UserDefault();
  return g_instance;
}

void UserDefault::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

std::string UserDefault::getFilePath() {
  return FileUtils::getInstance()->getWritablePath() + kFileName;
}

void UserDefault::setBeforeRenameHook(std::function<void()> hook) {
  g_beforeRename = std::move(hook);
}

void UserDefault::ensureLoaded() {
  std::string path = getFilePath();
  // The path is compared on every access, so a changed writable path makes the map reload from the
  // new place.
  if (loaded_ && path == loadedPath_) return;
  load(path);
}

void UserDefault::load(const std::string& path) {
  values_.clear();
  loadedPath_ = path;
  // Set before the file is opened: a missing file counts as a loaded, empty store and is not tried
  // again on each access.
  loaded_ = true;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;  // no settings saved yet
  std::string content;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);

  values_ = parseSettingsText(content, path);
}

bool UserDefault::save() {
  const std::string content = formatSettingsText(values_);

  // The path the values were loaded from, with the temporary file beside it so that the rename
  // stays within one directory.
  const std::string& path = loadedPath_;
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log("UserDefault: cannot create %s: %s", temp.c_str(), std::strerror(errno));
    return false;
  }
  // The data must be on disk before the rename, or a power cut could leave the real name on an
  // incomplete file.
  bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
  // close() may overwrite errno before it is logged.
  int savedErrno = errno;
  ::close(fd);
  if (!ok) {
    log("UserDefault: cannot write %s: %s", temp.c_str(), std::strerror(savedErrno));
    ::unlink(temp.c_str());
    return false;
  }
  if (g_beforeRename) g_beforeRename();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    log("UserDefault: cannot replace %s: %s", path.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself must reach the disk, or a power cut could bring the old file back.
  int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The file is already replaced here, so failing to open the directory does not turn the result
  // into a failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
  if (!key) return defaultValue;
  std::lock_guard<std::mutex> lock(mutex_);
  ensureLoaded();
  auto it = values_.find(key);
  return it == values_.end() ? defaultValue : it->second;
}

int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
  if (!key) return defaultValue;
  std::lock_guard<std::mutex> lock(mutex_);
  ensureLoaded();
  auto it = values_.find(key);
  // strtol would turn an empty string into 0 without an error, so it is caught here.
  if (it == values_.end() || it->second.empty()) return defaultValue;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(it->second.c_str(), &end, 10);
  // "42" gives 42. "42px" stops at the 'p' and gives the default, as does 3000000000, which a
  // 64-bit long holds but an int does not.
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return defaultValue;
  return static_cast<int>(v);
}

void UserDefault::setStringForKey(const char* key, const std::string& value) {
  ENGINE_ASSERT(key != nullptr && *key != '\0', "UserDefault key must not be empty");
  if (!key || !*key) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ensureLoaded();
  values_[key] = value;
  save();
}

void UserDefault::setIntegerForKey(const char* key, int value) {
  // No lock is taken here: setStringForKey() takes it, and std::mutex cannot be locked twice by
  // one thread.
  setStringForKey(key, std::to_string(value));
}

bool UserDefault::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  ensureLoaded();
  return save();
}

}  // namespace engine
