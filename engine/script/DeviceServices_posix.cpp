// Device services on POSIX: locale language, platform name, TCP reachability probe.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/base/Log.h"
#include "engine/script/DeviceServices.h"

namespace engine {
namespace {

std::string& languageOverride() {
  static auto* code = new std::string();
  return *code;
}

std::string languageFromLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    std::string code;
    for (const char* p = value; *p && std::isalpha(static_cast<unsigned char>(*p)); ++p)
      code += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (code.size() >= 2 && code != "c" && code != "posix") return code.substr(0, 2);
  }
  return "en";
}

// Waits for a non-blocking connect; true when it completed without error.
bool waitConnected(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return false;
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

bool tryConnect(const addrinfo* ai, int timeoutMs) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return false;
  bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && waitConnected(fd, timeoutMs));
  ::close(fd);
  return ok;
}

}  // namespace

void setDeviceLanguage(const std::string& code) { languageOverride() = code; }

std::string deviceLanguage() {
  const std::string& code = languageOverride();
  return code.empty() ? languageFromLocale() : code;
}

const char* devicePlatform() {
#ifdef __ANDROID__
  return "android";
#else
  return "linux";
#endif
}

bool isHostReachable(const std::string& host, int port, double timeoutSeconds) {
  if (host.empty() || port < 1 || port > 65535) return false;
  if (!(timeoutSeconds > 0)) timeoutSeconds = 0;
  int timeoutMs = static_cast<int>(std::min(timeoutSeconds, 30.0) * 1000);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  for (const addrinfo* ai = found; ai; ai = ai->ai_next)
    if (tryConnect(ai, timeoutMs)) return true;
  return false;
}

}  // namespace engine
