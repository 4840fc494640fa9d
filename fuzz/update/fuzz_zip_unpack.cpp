// Fuzzes zip unpacking: arbitrary bytes as an archive, unpacked into a fresh directory. Nothing
// may crash or leak, and every path written must stay inside the destination. The input also
// goes through the entry-name check on its own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/base/Log.h"
#include "engine/network/ZipUnpacker.h"

namespace fs = std::filesystem;

namespace {

// A private working directory for the whole run: <root>/in.zip and <root>/out/ each time.
const std::string& workRoot() {
  static const std::string root = [] {
    char pattern[] = "/tmp/fuzz-zip-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    engine::silenceLog();
    static std::string made_path = made;
    std::atexit([] {
      std::error_code error;
      fs::remove_all(made_path, error);
    });
    return made_path + "/";
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  std::string relative;
  if (engine::ZipUnpacker::safeRelativePath(name, &relative)) {
    // An accepted name is relative, uses '/' only, names no drive and has no ".." component.
    if (relative.empty() || relative[0] == '/' || relative.find('\\') != std::string::npos ||
        (relative.size() >= 2 && relative[1] == ':')) {
      std::abort();
    }
    for (size_t start = 0; start <= relative.size();) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      if (end - start == 2 && relative.compare(start, 2, "..") == 0) std::abort();
      start = end + 1;
    }
  }

  const std::string& root = workRoot();
  const std::string archive = root + "in.zip";
  const std::string destination = root + "out/";
  std::error_code error;
  fs::remove_all(destination, error);
  fs::create_directories(destination, error);
  if (FILE* file = std::fopen(archive.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  engine::ZipUnpacker::unpack(destination, archive);

  // Everything under the work root must be the archive or inside out/.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    if (path != archive && path.rfind(root + "out", 0) != 0) std::abort();
  }
  fs::remove_all(destination, error);
  return 0;
}
