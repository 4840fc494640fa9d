// Helpers of the network tests: a loopback TCP server driven from the test's own thread, frame
// pumping, a log recorder, a notification recorder, and process thread/descriptor counts.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/core/NotificationCenter.h"
#include "engine/scene/Director.h"
#include "tests/support/net/RefusedPort.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

// Listens on 127.0.0.1 at an ephemeral port. accept/read/write are called by the test itself:
// the client's connect completes through the listen backlog, so nothing needs a server thread.
class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 512);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackServer() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  unsigned port() const { return port_; }

  // The next accepted connection, or -1 after `ms` milliseconds.
  int accept(int ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) clients_.push_back(c);
    return c;
  }
  void closeClient(int c) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (*it == c) {
        clients_.erase(it);
        break;
      }
    }
    ::close(c);
  }

  static bool write(int c, const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
      ssize_t n = ::send(c, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until `count` bytes arrived, the peer closed, or `ms` milliseconds passed.
  static Bytes read(int c, size_t count, int ms = 5000) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < count) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) break;
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) break;
      uint8_t buf[4096];
      ssize_t n = ::recv(c, buf, std::min(sizeof buf, count - out.size()), 0);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // True when the peer has closed (a read returns 0) within `ms` milliseconds.
  static bool peerClosed(int c, int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) return false;
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) return false;
      uint8_t buf[256];
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
  }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
  std::vector<int> clients_;
};

// A listener on 127.0.0.1 whose accept queue is full, so a further connect stays pending (the
// kernel drops its SYNs) until it is given up. The queue (backlog 0) holds one connection: the
// filler's, made with a blocking connect so that it is in the queue before anyone else tries.
// No other connect of ours is left pending, so connectPendingTo() sees only the code's own.
class StalledListener {
 public:
  StalledListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~StalledListener() {
    ::close(filler_);
    ::close(fd_);
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  unsigned port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  unsigned port_ = 0;
};

// True when some socket of this machine is in the middle of a connect (SYN sent, no answer yet) to
// 127.0.0.1:`port`, as the kernel lists it in /proc/net/tcp.
inline bool connectPendingTo(unsigned port) {
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (!f) return false;
  char line[512];
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  bool pending = false;
  while (!pending && std::fgets(line, sizeof line, f)) {
    char local[64], remote[64], state[8];
    if (std::sscanf(line, "%*d: %63s %63s %7s", local, remote, state) == 3)
      pending = std::strcmp(remote, wanted) == 0 && std::strcmp(state, "02") == 0;  // SYN_SENT
  }
  std::fclose(f);
  return pending;
}

// Runs frames (fixed dt, 1 ms apart) until `done` holds or `ms` milliseconds pass; returns
// whether it held. The time limit only keeps a broken build from hanging.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine::Director::getInstance()->mainLoop(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits (without running frames) until `done` holds or `ms` milliseconds pass.
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void pumpFrames(int n) {
  for (int i = 0; i < n; ++i) {
    engine::Director::getInstance()->mainLoop(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Keeps every log line (from any thread) while alive.
class LogRecorder {
 public:
  LogRecorder() {
    previous_ = engine::setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogRecorder() { engine::setLogSink(previous_); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l == line;
    return n;
  }
  int countContaining(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  engine::LogSink previous_;
};

// Records the posts of the given notification names in order (main thread).
class NotificationRecorder : public engine::Ref {
 public:
  explicit NotificationRecorder(const std::vector<std::string>& names) : names_(names) {
    for (const std::string& name : names_) {
      engine::NotificationCenter::getInstance()->addCallbackObserver(
          this, [this, name](engine::Ref* object) { onPost(name, object); }, name);
    }
  }
  ~NotificationRecorder() override {
    engine::NotificationCenter::getInstance()->removeAllObservers(this);
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const std::string& p : posts) n += p == name;
    return n;
  }
  std::vector<std::string> posts;
  std::vector<Bytes> objects;  // for posts with an object that is a byte chunk (see onObject)
  std::function<void(const std::string&, engine::Ref*)> onObject;

 private:
  void onPost(const std::string& name, engine::Ref* object) {
    posts.push_back(name);
    if (onObject) onObject(name, object);
  }
  std::vector<std::string> names_;
};

inline int countEntries(const char* dir) {
  DIR* d = ::opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}
inline int threadCount() { return countEntries("/proc/self/task"); }
inline int descriptorCount() { return countEntries("/proc/self/fd"); }

// A packet as the server sends it: 12-byte header (the given protocol id) and the body.
inline Bytes serverPacket(uint16_t protoId, const std::string& body, uint32_t uid = 7) {
  const size_t len = 12 + body.size();
  std::string s(12, '\0');
  s[0] = static_cast<char>(len >> 8);
  s[1] = static_cast<char>(len);
  for (int i = 0; i < 4; ++i) s[2 + i] = static_cast<char>(uid >> (24 - 8 * i));
  s[6] = static_cast<char>(protoId >> 8);
  s[7] = static_cast<char>(protoId);
  s += body;
  return Bytes(s.begin(), s.end());
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace nettest
