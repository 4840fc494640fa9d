// saveResToLocal: whole-file writes into the resource cache through a temporary file and rename.
#include "saveResToLocal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "DirectoryUtils.h"
#include "ResourceName.h"
#include "engine/base/Log.h"

namespace {

// Writes the bytes to a new temporary file beside `path`; returns its name, or "" on failure.
std::string writeTemporary(const std::string& path, const void* data, int len, bool* complete) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return "";
  FILE* file = ::fdopen(fd, "w+");
  if (!file) {
    ::close(fd);
    ::unlink(temp.c_str());
    return "";
  }
  const size_t size = data && len > 0 ? static_cast<size_t>(len) : 0;
  // fwrite must not be handed a null buffer, even for zero bytes.
  *complete = size == 0 || std::fwrite(data, 1, size, file) == size;
  *complete = std::fclose(file) == 0 && *complete;
  return temp;
}

}  // namespace

namespace resource_cache {

SaveOutcome writeFile(const std::string& path, const void* data, int len) {
  SaveOutcome outcome;
  outcome.path = path;
  const std::string dir = path.substr(0, path.rfind('/'));
  outcome.folderMade = createDirectory(dir.c_str()) != 0;
  ::chmod(dir.c_str(), 0777);
  bool complete = false;
  const std::string temp = writeTemporary(path, data, len, &complete);
  if (!temp.empty()) {
    ::chmod(temp.c_str(), 0777);
    // A short write (a full disk) must not replace a good cached copy.
    outcome.written = complete && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!outcome.written) ::unlink(temp.c_str());
  }
  outcome.exists = ::access(path.c_str(), F_OK) == 0;
  return outcome;
}

void logSave(const SaveOutcome& outcome) {
  engine::log("wanna save file path = %s", outcome.path.c_str());
  engine::log("wanna create path = %s", outcome.path.substr(0, outcome.path.rfind('/')).c_str());
  engine::log("createDirectory isCreate : %s \n", outcome.folderMade ? "true" : "false");
  if (!outcome.written) {
    engine::log("save file error.");
    return;
  }
  engine::log("开始存储资源%s", outcome.path.c_str());
  engine::log("save ok %d", outcome.exists ? 1 : 0);
}

}  // namespace resource_cache

extern "C" void saveResToLocal(const void* data, int len, const std::string& name) {
  if (name.empty()) {
    engine::log("path 错误 跳过缓存");
    return;
  }
  if (!resource_name::isSafe(name)) {
    resource_name::logRefused("saveResToLocal", name);
    return;
  }
  resource_cache::logSave(resource_cache::writeFile(resource_name::localPath(name), data, len));
}
