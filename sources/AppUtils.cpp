// AppUtils: the zip unpacking helper.
#include "AppUtils.h"

#include <string>

#include "DirectoryUtils.h"
#include "engine/base/Log.h"
#include "engine/network/ZipUnpacker.h"

int AppUtils::unzipPkg(const char* destination, const char* archive) {
  if (!destination || !archive) {
    engine::log("unzipPkg: destination and archive are both required");
    return 0;
  }
  // Directories the unpacker asks for are made through createDirectory, and its result goes
  // straight back to the unpacker, which learns that way whether the step worked.
  const bool ok = engine::ZipUnpacker::unpack(
      destination, archive, [](const std::string& path) { return createDirectory(path.c_str()); });
  return ok ? 1 : 0;
}
