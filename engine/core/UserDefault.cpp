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

namespace engine {

namespace {
const char kHeader[] = "# engine settings 1";
const char kFileName[] = "UserDefault.txt";

UserDefault* g_instance = nullptr;
std::function<void()> g_beforeRename;

std::string escape(const std::string& text, bool isKey) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':
        if (isKey) {
          out += "\\=";
          break;
        }
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Parses one "key=value" line; false when it is malformed.
bool parseLine(const std::string& line, std::string* key, std::string* value) {
  key->clear();
  value->clear();
  std::string* out = key;
  bool seenEquals = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      if (++i >= line.size()) return false;
      switch (line[i]) {
        case '\\':
          *out += '\\';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case '=':
          *out += '=';
          break;
        default:
          return false;
      }
    } else if (c == '=' && !seenEquals) {
      seenEquals = true;
      out = value;
    } else {
      *out += c;
    }
  }
  return seenEquals && !key->empty();
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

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
  if (loaded_ && path == loadedPath_) return;
  load(path);
}

void UserDefault::load(const std::string& path) {
  values_.clear();
  loadedPath_ = path;
  loaded_ = true;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return;  // no settings saved yet
  std::string content;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  std::fclose(file);

  size_t pos = 0;
  int lineNo = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (lineNo == 1 && line == kHeader) continue;
    if (line.empty() || line[0] == '#') continue;
    std::string key, value;
    if (parseLine(line, &key, &value))
      values_[key] = value;
    else
      log("UserDefault: skipping bad line %d of %s", lineNo, path.c_str());
  }
}

bool UserDefault::save() {
  std::string content = std::string(kHeader) + "\n";
  for (const auto& kv : values_)
    content += escape(kv.first, true) + "=" + escape(kv.second, false) + "\n";

  const std::string& path = loadedPath_;
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log("UserDefault: cannot create %s: %s", temp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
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
  if (it == values_.end() || it->second.empty()) return defaultValue;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(it->second.c_str(), &end, 10);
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
  setStringForKey(key, std::to_string(value));
}

bool UserDefault::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  ensureLoaded();
  return save();
}

}  // namespace engine
