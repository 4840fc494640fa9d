// The file system as a file source: stat() for existence, stdio for whole-file reads.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/FileSource.h"

namespace engine {

bool DiskFileSource::isFile(const std::string& path) const {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DiskFileSource::readAll(const std::string& path, std::string* out, std::string* why) const {
  out->clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *why = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out->append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) {
    *why = "read error";
    out->clear();
  }
  return ok;
}

}  // namespace engine
