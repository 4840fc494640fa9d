// One connection attempt of the TCP module: what its reader and send worker share with each
// other and with the main thread. Workers hold it by shared pointer, so it outlives the module's
// switch to a newer connection; its socket is closed when the second worker ends.
#pragma once

#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class KSCCTcpModule;

struct KSCCTcpConnection {
  KSCCTcpModule* module = nullptr;
  sockaddr_in addr{};
  bool addrValid = false;  // false: the host was no IPv4 address or the port out of range
  uint64_t generation = 0;

  // Guards fd, closeRequested and workersAlive, so the main thread never shuts down a
  // descriptor number after it was closed (and perhaps reused). Taken alone.
  std::mutex fdMutex;
  int fd = -1;
  bool closeRequested = false;  // close() was called on this connection
  int workersAlive = 2;

  // A newer connect replaced this one: its workers end and touch nothing shared any more.
  // Set by the main thread while it holds recvMutex; the send worker reads it under sendMutex.
  std::atomic<bool> retired{false};
  // The reader connected: the send worker may send. Set under sendMutex.
  std::atomic<bool> connected{false};
  // The connection failed or ended: both workers end. Set under sendMutex (so a waiting send
  // worker cannot miss it).
  std::atomic<bool> over{false};

  // Called by each worker as it ends; the last one closes the socket. Returns the descriptor
  // that was closed, or -1.
  int workerEnded() {
    std::lock_guard<std::mutex> lock(fdMutex);
    if (--workersAlive > 0 || fd < 0) return -1;
    int closed = fd;
    ::close(fd);
    fd = -1;
    return closed;
  }
};
