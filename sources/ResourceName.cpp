// ResourceName: checks, URL encoding, cache paths and log-safe forms of remote resource names.
#include "ResourceName.h"

#include <cctype>

#include "GameSettings.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/network/PrintableText.h"

namespace resource_name {

// Decides which remote resource names are acceptable and turns a name into a server URL, a cache
// path or a log line. The check works on the text alone: segments first, then single bytes, then
// the test for script names. url() and localPath() check nothing themselves, so a name has to pass
// isSafe() before it reaches them.
bool isSafe(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  // The <= gives a trailing slash one more round: for "a/" start becomes 2, the size, and the
  // empty last segment is refused.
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
  return !isCode(name);
}

bool isCode(const std::string& name) {
  std::string lower;
  for (unsigned char c : name) lower += static_cast<char>(std::tolower(c));
  auto endsWith = [&lower](const std::string& suffix) {
    return lower.size() >= suffix.size() &&
           lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // compare() clamps its count to the text, so names shorter than 8 characters simply do not
  // match.
  return lower.compare(0, 8, "scripts/") == 0 || endsWith(".lua") || endsWith(".luac");
}

std::string printable(const std::string& name) { return engine::printableText(name); }

void logRefused(const char* who, const std::string& name) {
  engine::log("%s: refused resource name \"%s\" (%s)", who, printable(name).c_str(),
              isCode(name) ? "a script name: downloads never become code"
                           : "it could reach outside the cache");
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
      // A space, 0x20, becomes %20. The unsigned type keeps c >> 4 within 0 to 15 for bytes above
      // 0x7f too.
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
