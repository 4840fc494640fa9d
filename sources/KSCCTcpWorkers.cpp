// TCP module, worker side: the byte chunk, the shared queues, the socket helpers and the reader
// and send worker of a connection.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "KSCCTcpConnection.h"
#include "KSCCTcpModule.h"
#include "engine/base/Log.h"

pthread_mutex_t sendMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t recvMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t sendCond = PTHREAD_COND_INITIALIZER;
std::atomic<unsigned char> sendThreadAwake{0};
// Never destroyed: detached workers may still be blocked on a socket while the process exits.
std::deque<KSCCTcpData>& sendDataQueue = *new std::deque<KSCCTcpData>();
std::deque<KSCCTcpData>& recevDataQueue = *new std::deque<KSCCTcpData>();
size_t recevQueuedBytes = 0;

namespace {
const unsigned kReadSize = 4096;
const unsigned kPauseAfterSendMs = 100;
}  // namespace

// --- chunk -------------------------------------------------------------------------------------

KSCCTcpData::KSCCTcpData(const void* bytes, unsigned len) : length(len) {
  data = static_cast<unsigned char*>(std::calloc(len ? len : 1, 1));
  if (bytes && len) std::memcpy(data, bytes, len);
}

KSCCTcpData::KSCCTcpData(const KSCCTcpData& other) : KSCCTcpData(other.data, other.length) {}

KSCCTcpData::KSCCTcpData(KSCCTcpData&& other) noexcept : data(other.data), length(other.length) {
  other.data = nullptr;
  other.length = 0;
}

KSCCTcpData::~KSCCTcpData() { std::free(data); }

void dropQueuedChunks(const char* why) {
  if (sendDataQueue.empty()) return;
  size_t bytes = 0;
  for (const KSCCTcpData& chunk : sendDataQueue) bytes += chunk.getLength();
  engine::log("KSCCTcpModule: dropped %zu unsent chunks (%zu bytes): %s", sendDataQueue.size(),
              bytes, why);
  sendDataQueue.clear();
}

// --- socket helpers ----------------------------------------------------------------------------

int static_closeSocket(int* fd) {
  engine::log("shutdown UnixSocket: %d", *fd);
  if (*fd < 0) return -1;
  return ::shutdown(*fd, SHUT_RDWR);
}

int static_send(int* fd, const char* data, unsigned len) {
  unsigned sent = 0;
  while (sent < len) {
    // MSG_NOSIGNAL: a peer that has gone away must give an error, not a SIGPIPE that ends the
    // whole process.
    ssize_t n = ::send(*fd, data + sent, len - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    sent += static_cast<unsigned>(n);
  }
  return static_cast<int>(len);
}

void byteFromInt16(const int& value, unsigned char out[2]) {
  out[0] = static_cast<unsigned char>((value >> 8) & 0xFF);
  out[1] = static_cast<unsigned char>(value & 0xFF);
}

void KSCCSleep(unsigned ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

// Waits out a connect that a signal interrupted; returns 0 once connected, -1 on failure.
int finishInterruptedConnect(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, -1);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
  return 0;
}

// Creates the connection's socket and connects it (blocking, with the system's own time-out).
// Returns 1 on success, 0 on failure (logged; the socket is shut down and closed later, when
// both workers have ended). close() or a newer connect in the meantime also gives 0.
int static_create_socket(KSCCTcpConnection* conn) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    engine::log("Socket open was failed.");
    static_closeSocket(&fd);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(conn->fdMutex);
    conn->fd = fd;
    if (conn->retired.load() || conn->closeRequested) {
      engine::log("Socket connect was failed.");
      static_closeSocket(&fd);
      return 0;
    }
  }
  int rc = -1;
  if (conn->addrValid) {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&conn->addr), sizeof conn->addr);
    if (rc != 0 && errno == EINTR) rc = finishInterruptedConnect(fd);
  }
  bool cancelled;
  {
    std::lock_guard<std::mutex> lock(conn->fdMutex);
    cancelled = conn->retired.load() || conn->closeRequested;
  }
  if (rc != 0 || cancelled) {
    engine::log("Socket connect was failed.");
    static_closeSocket(&fd);
    return 0;
  }
  engine::log("Created Socket: %d", fd);
  engine::log("Success Server connecting");
  return 1;
}

// Reads up to 4096 bytes and queues them for the main thread. Returns the read result, or -1
// when the bytes would pass the receive limit (they are dropped and the socket shut down).
int static_receive(KSCCTcpConnection* conn) {
  engine::log("static_receive");
  unsigned char buffer[kReadSize];
  ssize_t n;
  do {
    n = ::recv(conn->fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  engine::log("receive byte cnt: %d", static_cast<int>(n));
  if (n > 0) {
    bool overLimit = false;
    KSCCTcpData chunk(buffer, static_cast<unsigned>(n));  // copied before the lock is taken
    pthread_mutex_lock(&recvMutex);
    // A retired connection's bytes are not carried into the next one.
    if (!conn->retired.load()) {
      overLimit = recevQueuedBytes + static_cast<size_t>(n) > KSCCTcpModule::getReceiveLimit();
      if (!overLimit) {
        recevDataQueue.push_back(std::move(chunk));
        recevQueuedBytes += static_cast<size_t>(n);
      }
    }
    pthread_mutex_unlock(&recvMutex);
    if (overLimit) {
      // The main thread is not taking the bytes: refuse to hold more and end the connection,
      // reported like a failed read.
      engine::log(
          "KSCCTcpModule: framing failure: more than %u received bytes wait for the main "
          "thread; closing the connection",
          KSCCTcpModule::getReceiveLimit());
      std::lock_guard<std::mutex> lock(conn->fdMutex);
      if (conn->fd >= 0) ::shutdown(conn->fd, SHUT_RDWR);
      return -1;
    }
  }
  return static_cast<int>(n);
}

// Marks the connection as over and wakes its send worker so that it ends too. What it had not
// sent yet is dropped: it was meant for this connection, not for whichever server comes next.
void endConnection(KSCCTcpConnection* conn) {
  pthread_mutex_lock(&sendMutex);
  if (!conn->over.load() && conn->connected.load()) dropQueuedChunks("its connection ended");
  conn->over.store(true);
  pthread_cond_broadcast(&sendCond);
  pthread_mutex_unlock(&sendMutex);
}

void finishWorker(KSCCTcpConnection* conn, std::atomic<int>& moduleFd) {
  int closed = conn->workerEnded();
  if (closed >= 0) {
    int expected = closed;
    moduleFd.compare_exchange_strong(expected, -1);
  }
}

}  // namespace

// --- workers -----------------------------------------------------------------------------------

void* thread_createSocket(void* arg) {
  auto* held = static_cast<std::shared_ptr<KSCCTcpConnection>*>(arg);
  std::shared_ptr<KSCCTcpConnection> conn = std::move(*held);
  delete held;
  KSCCTcpModule* module = conn->module;

  if (!static_create_socket(conn.get())) {
    module->setStateFor(conn.get(), KSCCTcpModule::kConnectFailed);
    engine::log("failed creating socket");
    endConnection(conn.get());
    finishWorker(conn.get(), module->socketFd);
    return nullptr;
  }
  module->setStateFor(conn.get(), KSCCTcpModule::kConnected);
  // Chunks queued before the connection was made may go out now.
  pthread_mutex_lock(&sendMutex);
  conn->connected.store(true);
  pthread_cond_broadcast(&sendCond);
  pthread_mutex_unlock(&sendMutex);

  for (;;) {
    int n = static_receive(conn.get());
    // Bytes that came with the end of the stream still reach the main thread.
    if (n > 0) module->wakeResponseDispatcher(conn.get());
    if (conn->over.load()) break;  // the send worker has reported the disconnection
    if (n < 0) {
      module->setStateFor(conn.get(), KSCCTcpModule::kDisconnected);
      engine::log("Force disconnected");
      break;
    }
    if (n == 0) {
      module->setStateFor(conn.get(), KSCCTcpModule::kDisconnected);
      engine::log("Disconnected");
      break;
    }
    engine::log("receive result code: %d", n);
    engine::log("receving...");
  }
  endConnection(conn.get());
  finishWorker(conn.get(), module->socketFd);
  return nullptr;
}

void* thread_send(void* arg) {
  auto* held = static_cast<std::shared_ptr<KSCCTcpConnection>*>(arg);
  std::shared_ptr<KSCCTcpConnection> conn = std::move(*held);
  delete held;
  KSCCTcpModule* module = conn->module;

  for (;;) {
    pthread_mutex_lock(&sendMutex);
    // Tested and waited for in one step under the lock, and tested again after every wake-up.
    bool failed = false;
    while (!conn->retired.load() && !conn->over.load() &&
           !(conn->connected.load() && !sendDataQueue.empty())) {
      sendThreadAwake.store(0);
      int rc = pthread_cond_wait(&sendCond, &sendMutex);
      if (rc != 0) {
        std::fprintf(stderr, "mutext lock error %s\n", std::strerror(rc));
        failed = true;
        break;
      }
      if (!conn->retired.load()) sendThreadAwake.store(1);
    }
    if (failed || conn->retired.load() || conn->over.load()) {
      pthread_mutex_unlock(&sendMutex);
      break;
    }
    KSCCTcpData chunk(std::move(sendDataQueue.front()));
    sendDataQueue.pop_front();
    pthread_mutex_unlock(&sendMutex);

    int result =
        static_send(&conn->fd, reinterpret_cast<const char*>(chunk.getData()), chunk.getLength());
    if (conn->over.load() || conn->retired.load()) {
      engine::log(
          "fund: thread_send\ncan not send operation, because server connection be "
          "disconnected.");
      break;
    }
    if (result < 0) {
      if (!conn->retired.load()) sendThreadAwake.store(0);
      engine::log("send failed");
      module->setStateFor(conn.get(), KSCCTcpModule::kDisconnected);
      engine::log("Force disconnected");
      endConnection(conn.get());
      // Ends the reader's blocking read as well.
      std::lock_guard<std::mutex> lock(conn->fdMutex);
      if (conn->fd >= 0) ::shutdown(conn->fd, SHUT_RDWR);
      break;
    }
    KSCCSleep(kPauseAfterSendMs);
  }
  finishWorker(conn.get(), module->socketFd);
  return nullptr;
}
