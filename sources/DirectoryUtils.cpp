// CreateMulvPath and createDirectory.
#include "DirectoryUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int CreateMulvPath(const char* path) {
  // A private copy of any length: the path is cut at each separator in turn.
  std::string copy = path ? path : "";
  const int length = static_cast<int>(copy.size());
  std::printf("字符串%s长度=%d\n", copy.c_str(), length);
  for (int i = 0; i < length; ++i) {
    if (copy[i] != '/') continue;
    copy[i] = '\0';
    if (::access(copy.c_str(), F_OK) != 0) {
      std::printf("创建第%d级目录 p=[%s]\n", i, copy.c_str());
      ::mkdir(copy.c_str(), 0777);  // an empty prefix (leading "/") fails harmlessly
    }
    copy[i] = '/';
  }
  if (length > 0 && ::access(copy.c_str(), F_OK) != 0) {
    std::printf("最后一级目录=%s!!!!!!!\n", copy.c_str());
    ::mkdir(copy.c_str(), 0777);
  }
  std::fflush(stdout);
  return 1;
}

extern "C" int createDirectory(const char* path) { return CreateMulvPath(path); }
