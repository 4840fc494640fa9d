// The stdio-backed file object used by the default opener.
#include "swf/player/File.h"

namespace swf {
namespace {

class StdioFile : public File {
 public:
  explicit StdioFile(FILE* f) : f_(f) {}
  ~StdioFile() override { std::fclose(f_); }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  size_t read(void* buffer, size_t size) override { return std::fread(buffer, 1, size, f_); }

  int64_t length() override {
    long here = std::ftell(f_);
    if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f_);
    std::fseek(f_, here, SEEK_SET);
    return end < 0 ? -1 : static_cast<int64_t>(end);
  }

 private:
  FILE* f_;
};

}  // namespace

std::unique_ptr<File> File::openStdio(const std::string& path, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
  if (!f) return nullptr;
  return std::make_unique<StdioFile>(f);
}

}  // namespace swf
