// Finds and reads files through an ordered list of search paths and a file source; knows the
// writable directory.
// Safe from any thread (the state is behind one mutex; nothing resolved is cached).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/FileSource.h"

namespace engine {

class FileUtils {
 public:
  static FileUtils* getInstance();
  static void destroyInstance();

  // Search paths are directories, absolute or relative to the resource root; each is stored
  // ending in '/'. The default list is one entry, "" (the resource root itself).
  std::vector<std::string> getSearchPaths() const;
  void setSearchPaths(const std::vector<std::string>& paths);
  // Adds a path at the end, or at the front when `front` is true. A path already in the list is
  // not added twice.
  void addSearchPath(const std::string& path, bool front = false);

  // Directory that relative search paths are resolved against (the installed package's assets).
  // Defaults to "" (the process's working directory). Stored ending in '/' when not empty.
  void setResourceRootPath(const std::string& root);
  std::string getResourceRootPath() const;

  // An absolute name is returned as is. A relative name is looked up as a regular file in each
  // search path, in order; the first hit is returned. When no search path has it, the name is
  // returned unchanged (so callers' error messages name what was asked for), and isFileExist()
  // of the result is false unless it exists relative to the working directory.
  std::string fullPathForFilename(const std::string& filename) const;
  // True when the name (absolute, or resolved through the search paths) is a regular file.
  bool isFileExist(const std::string& filename) const;
  static bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

  // The whole file, resolved through the search paths; empty (with a log line) when it cannot be
  // read. An empty file also gives an empty result: use isFileExist to tell them apart.
  std::string getStringFromFile(const std::string& filename) const;
  std::vector<unsigned char> getDataFromFile(const std::string& filename) const;

  // Every existence test and read goes through this source: the file system by default
  // (DiskFileSource), a package archive's source on a phone. Null puts the default back. The
  // source is shared: calls already running keep the one they started with.
  void setFileSource(std::shared_ptr<const FileSource> source);
  // The source in use (never null), for readers that take paths as they are (Lua's module
  // search path) rather than through the search paths.
  std::shared_ptr<const FileSource> fileSource() const;

  // The directory where the game may write (set by the host); always ends in '/'. Defaults to
  // the system's temporary directory until the host sets it.
  std::string getWritablePath() const;
  void setWritablePath(const std::string& path);

 private:
  FileUtils();
  static std::string withSlash(const std::string& path);
  bool readWhole(const std::string& filename, std::string* out) const;

  mutable std::mutex mutex_;  // guards every field below
  std::vector<std::string> searchPaths_;
  std::string resourceRoot_;
  std::string writablePath_;
  std::shared_ptr<const FileSource> source_;
};

}  // namespace engine
