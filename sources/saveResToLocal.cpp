// Writes downloaded bytes under the writable "res/" tree: folders made, a temporary file renamed.
#include "saveResToLocal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "DirectoryUtils.h"
#include "ResourceName.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"

namespace {

// Writes the bytes to a new temporary file beside `path`; returns its name, or "" on failure.
std::string writeTemporary(const std::string& path, const void* data, int len) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return "";
  FILE* file = ::fdopen(fd, "w+");
  if (!file) {
    ::close(fd);
    ::unlink(temp.c_str());
    return "";
  }
  if (data && len > 0) std::fwrite(data, 1, static_cast<size_t>(len), file);
  std::fclose(file);
  return temp;
}

}  // namespace

extern "C" void saveResToLocal(const void* data, int len, const std::string& name) {
  if (name.empty()) {
    engine::log("path 错误 跳过缓存");
    return;
  }
  if (!resource_name::isSafe(name)) {
    engine::log("saveResToLocal: refused resource name \"%s\"", name.c_str());
    return;
  }
  const std::string path = resource_name::localPath(name);
  engine::log("wanna save file path = %s", path.c_str());
  const std::string dir = path.substr(0, path.rfind('/'));
  engine::log("wanna create path = %s", dir.c_str());
  bool created = createDirectory(dir.c_str()) != 0;
  engine::log("createDirectory isCreate : %s \n", created ? "true" : "false");
  ::chmod(dir.c_str(), 0777);

  const std::string temp = writeTemporary(path, data, len);
  if (temp.empty()) {
    engine::log("save file error.");
    return;
  }
  engine::log("开始存储资源%s", path.c_str());
  ::chmod(temp.c_str(), 0777);
  if (::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
  bool exists = engine::FileUtils::getInstance()->isFileExist(path);
  engine::log("save ok %d", exists ? 1 : 0);
}
