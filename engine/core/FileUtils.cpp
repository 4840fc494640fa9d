// File utilities: search-path resolution asking the file source on every call (nothing cached),
// whole-file reads through the source, and the writable directory.
#include "engine/core/FileUtils.h"

#include <algorithm>
#include <cstdlib>

#include "engine/base/Log.h"

namespace engine {

namespace {
// Turns a file name into a path by trying the search directories in order, then reads that path
// through the installed file source. Resolution and reads copy what they need under the object's
// mutex and call the source after releasing it, so slow file access does not hold up other
// threads. The instance pointer has a separate mutex that covers only its creation and deletion,
// so nobody may still be using the pointer when destroyInstance runs.
FileUtils* g_instance = nullptr;
std::mutex g_instanceMutex;

// One disk source shared by the whole process, built on first use. It stands in whenever no other
// source is given, which keeps source_ from being null.
std::shared_ptr<const FileSource> diskSource() {
  static const auto disk = std::make_shared<const DiskFileSource>();
  return disk;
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

FileUtils::FileUtils() : searchPaths_{""}, source_(diskSource()) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR are treated alike: both give "/tmp/".
  writablePath_ = withSlash(tmp && *tmp ? tmp : "/tmp");
}

std::string FileUtils::withSlash(const std::string& path) {
  // An empty path stays empty, because adding the slash would turn "the resource root itself" into
  // the absolute path "/".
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
    // Compared after the slash is added, so {"a", "a/", "b"} is stored as {"a/", "b/"}, with the
    // first occurrence keeping its place in the order.
    if (std::find(cleaned.begin(), cleaned.end(), p) == cleaned.end()) cleaned.push_back(p);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  searchPaths_ = std::move(cleaned);
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
  std::string p = withSlash(path);
  std::lock_guard<std::mutex> lock(mutex_);
  // A path already listed keeps its position, even when front is true.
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

void FileUtils::setFileSource(std::shared_ptr<const FileSource> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  source_ = source ? std::move(source) : diskSource();
}

std::shared_ptr<const FileSource> FileUtils::fileSource() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return source_;
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
  if (filename.empty() || isAbsolutePath(filename)) return filename;
  std::vector<std::string> paths;
  std::string root;
  std::shared_ptr<const FileSource> files;
  {
    // Copied in one go so that paths, root and source belong together even if another thread
    // changes them during the search; the shared pointer also keeps the source alive meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    paths = searchPaths_;
    root = resourceRoot_;
    files = source_;
  }
  for (const auto& dir : paths) {
    // With root "res/", directory "ui/" and name "a.png" this tries "res/ui/a.png"; an absolute
    // directory such as "/data/" ignores the root and gives "/data/a.png".
    std::string candidate = (isAbsolutePath(dir) ? dir : root + dir) + filename;
    if (files->isFile(candidate)) return candidate;
  }
  return filename;
}

bool FileUtils::isFileExist(const std::string& filename) const {
  if (filename.empty()) return false;
  if (isAbsolutePath(filename)) return fileSource()->isFile(filename);
  std::string full = fullPathForFilename(filename);
  // A changed name means the search has just found a regular file. An unchanged one is either a
  // miss or a hit where root and directory are both empty, so the source is asked directly.
  return full != filename ? true : fileSource()->isFile(filename);
}

bool FileUtils::readWhole(const std::string& filename, std::string* out) const {
  const std::string path = fullPathForFilename(filename);
  std::string why;
  if (!fileSource()->readAll(path, out, &why)) {
    log("FileUtils: cannot read \"%s\": %s", path.c_str(), why.c_str());
    return false;
  }
  return true;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
  std::string data;
  // The result can be ignored: readAll leaves the string empty on failure and readWhole has logged
  // the reason.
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
