// The stdio-backed file object used by the default opener.
#include "swf/player/File.h"

#include <sys/stat.h>

namespace swf {
namespace {

class StdioFile : public File {
 public:
  StdioFile(FILE* f, bool regular) : f_(f), regular_(regular) {}
  ~StdioFile() override { std::fclose(f_); }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  size_t read(void* buffer, size_t size) override {
    if (!regular_) return 0;
    size_t n = std::fread(buffer, 1, size, f_);
    if (n < size && std::ferror(f_)) failed_ = true;
    return n;
  }

  int64_t length() override {
    // A directory opens on Linux, and seeking to its end reports LLONG_MAX: no length at all.
    if (!regular_) return -1;
    long here = std::ftell(f_);
    if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f_);
    std::fseek(f_, here, SEEK_SET);
    return end < 0 ? -1 : static_cast<int64_t>(end);
  }

  const char* problem() const override {
    if (!regular_) return "not a file";
    return failed_ ? "read error" : nullptr;
  }

 private:
  FILE* f_;
  bool regular_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<File> File::openStdio(const std::string& path, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return nullptr;
  struct stat st;
  const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  return std::make_unique<StdioFile>(f, regular);
}

}  // namespace swf
