// File utilities: search-path resolution with stat() on every call (nothing cached), whole-file
// reads, and the writable directory.
#include "engine/core/FileUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"

namespace engine {

namespace {
FileUtils* g_instance = nullptr;
std::mutex g_instanceMutex;

bool isRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

FileUtils* FileUtils::getInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_instance) g_instance = new FileUtils();
  return g_instance;
}

void FileUtils::destroyInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

FileUtils::FileUtils() : searchPaths_{""} {
  const char* tmp = std::getenv("TMPDIR");
  writablePath_ = withSlash(tmp && *tmp ? tmp : "/tmp");
}

std::string FileUtils::withSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

std::vector<std::string> FileUtils::getSearchPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return searchPaths_;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> cleaned;
  for (const auto& path : paths) {
    std::string p = withSlash(path);
    if (std::find(cleaned.begin(), cleaned.end(), p) == cleaned.end()) cleaned.push_back(p);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  searchPaths_ = std::move(cleaned);
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
  std::string p = withSlash(path);
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(searchPaths_.begin(), searchPaths_.end(), p) != searchPaths_.end()) return;
  if (front)
    searchPaths_.insert(searchPaths_.begin(), p);
  else
    searchPaths_.push_back(p);
}

void FileUtils::setResourceRootPath(const std::string& root) {
  std::lock_guard<std::mutex> lock(mutex_);
  resourceRoot_ = withSlash(root);
}

std::string FileUtils::getResourceRootPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resourceRoot_;
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
  if (filename.empty() || isAbsolutePath(filename)) return filename;
  std::vector<std::string> paths;
  std::string root;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paths = searchPaths_;
    root = resourceRoot_;
  }
  for (const auto& dir : paths) {
    std::string candidate = (isAbsolutePath(dir) ? dir : root + dir) + filename;
    if (isRegularFile(candidate)) return candidate;
  }
  return filename;
}

bool FileUtils::isFileExist(const std::string& filename) const {
  if (filename.empty()) return false;
  if (isAbsolutePath(filename)) return isRegularFile(filename);
  std::string full = fullPathForFilename(filename);
  return full != filename ? true : isRegularFile(filename);
}

bool FileUtils::readWhole(const std::string& filename, std::string* out) const {
  out->clear();
  std::string path = fullPathForFilename(filename);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    log("FileUtils: cannot open \"%s\": %s", path.c_str(), std::strerror(errno));
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->append(buffer, n);
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) {
    log("FileUtils: read error on \"%s\"", path.c_str());
    out->clear();
  }
  return ok;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
  std::string data;
  readWhole(filename, &data);
  return data;
}

std::vector<unsigned char> FileUtils::getDataFromFile(const std::string& filename) const {
  std::string data;
  readWhole(filename, &data);
  return std::vector<unsigned char>(data.begin(), data.end());
}

std::string FileUtils::getWritablePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writablePath_;
}

void FileUtils::setWritablePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  writablePath_ = withSlash(path);
}

}  // namespace engine
