// Device services on POSIX: locale language, platform name, TCP reachability probe.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/base/Log.h"
#include "engine/script/DeviceServices.h"

namespace engine {
namespace {

// Answers three questions about the device: its language (an override kept for the life of the
// process, else the locale variables), its platform, and whether a host accepts TCP connections. A
// probe turns its timeout into one deadline; resolve() finds the addresses by then and
// tryConnect() goes through them with whatever time is left. A slow lookup and its caller share a
// Lookup, and whichever lets go last frees the address list.
std::string& languageOverride() {
  static auto* code = new std::string();
  return *code;
}

// A variable that is unset, empty or names the plain locale is passed over: "C.UTF-8" yields "c",
// so the next one is tried.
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
  // Zero means the wait timed out, negative that poll failed.
  if (rc <= 0) return false;
  // A refused connect also ends the wait, so only SO_ERROR tells success from failure.
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

using Clock = std::chrono::steady_clock;

// A name lookup that may outlive its caller: getaddrinfo cannot be interrupted, so a slow one
// runs on a thread of its own and the caller stops waiting at its deadline.
struct Lookup {
  std::mutex mutex;  // guards done and result
  std::condition_variable finished;
  bool done = false;
  addrinfo* result = nullptr;
  ~Lookup() {
    if (result) ::freeaddrinfo(result);
  }
};

// The addresses of host:port, or null when the lookup fails or is not done by `deadline`.
std::shared_ptr<Lookup> resolve(const std::string& host, const std::string& service,
                                Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  auto lookup = std::make_shared<Lookup>();
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
    lookup->result = found;
    return found ? lookup : nullptr;
  }
  hints.ai_flags = AI_NUMERICSERV;
  // Everything is captured by value because the thread may still run after the caller has
  // returned.
  std::thread([lookup, host, service, hints] {
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0) result = nullptr;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->result = result;
    lookup->done = true;
    lookup->finished.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(lookup->mutex);
  // The predicate covers a lookup that finished before the wait began, and spurious wakeups.
  if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; })) {
    log("Reachability: looking up a host name took too long");
    return nullptr;
  }
  return lookup->result ? lookup : nullptr;
}

// Never negative, because poll takes a negative timeout as "wait forever": 20 ms past the deadline
// gives 0, not -20.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// The socket is non-blocking, so connect normally returns EINPROGRESS and the waiting is left to
// waitConnected(), which can time out.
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
  // Written as a negation so that NaN becomes 0 along with negative values.
  if (!(timeoutSeconds > 0)) timeoutSeconds = 0;
  // A request for 2.0 seconds becomes 0.5, a deadline 500 ms from now.
  const double seconds = std::min(timeoutSeconds, kReachabilityMaxSeconds);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  std::shared_ptr<Lookup> lookup = resolve(host, std::to_string(port), deadline);
  if (!lookup) return false;
  // The addresses share one deadline: if the first uses up 500 ms, the next is still tried, but
  // with a wait of 0.
  for (const addrinfo* ai = lookup->result; ai; ai = ai->ai_next) {
    if (tryConnect(ai, millisecondsLeft(deadline))) return true;
  }
  return false;
}

}  // namespace engine
