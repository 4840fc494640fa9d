// Checks resource names from scripts and servers before they become URLs or file paths.
#include "ResourceName.h"

#include "GameSettings.h"
#include "engine/core/FileUtils.h"

namespace resource_name {

bool isSafe(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string segment = name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  return true;
}

std::string url(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string path = "/res/";
  for (unsigned char c : name) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      path += static_cast<char>(c);
    } else {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    }
  }
  return GameSettings::shared().resourceUrl(path);
}

std::string localPath(const std::string& name) {
  return engine::FileUtils::getInstance()->getWritablePath() + "res/" + name;
}

}  // namespace resource_name
