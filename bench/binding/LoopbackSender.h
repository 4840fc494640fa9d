// A one-connection loopback server for the receive benches: listens on an ephemeral port,
// sends `count` game packets of 32 bytes (2-byte big-endian length head first, 12-byte header,
// 20-byte body) to the first client, then holds the connection until the client ends it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

class LoopbackSender {
 public:
  static constexpr size_t kPacketLen = 32;

  explicit LoopbackSender(int count) : count_(count) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackSender() {
    if (thread_.joinable()) {
      ::shutdown(fd_, SHUT_RDWR);  // wakes an accept() no client ever answered
      thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;

  // 0 when the server could not listen.
  int port() const { return port_; }

  // The bytes the server sends for `count` packets.
  static std::vector<uint8_t> packetStream(int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * kPacketLen);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      uint8_t* p = bytes.data() + i * kPacketLen;
      const uint32_t uid = static_cast<uint32_t>(i);
      const uint16_t protoId = static_cast<uint16_t>(1000 + i % 100);
      const uint8_t header[12] = {0,
                                  kPacketLen,
                                  static_cast<uint8_t>(uid >> 24),
                                  static_cast<uint8_t>(uid >> 16),
                                  static_cast<uint8_t>(uid >> 8),
                                  static_cast<uint8_t>(uid),
                                  static_cast<uint8_t>(protoId >> 8),
                                  static_cast<uint8_t>(protoId),
                                  1,
                                  2,
                                  3,
                                  0};
      std::copy(header, header + 12, p);
      for (size_t b = 12; b < kPacketLen; ++b) p[b] = static_cast<uint8_t>('a' + (i + b) % 26);
    }
    return bytes;
  }

  void run() {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    const std::vector<uint8_t> bytes = packetStream(count_);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    uint8_t sink[256];
    while (::recv(client, sink, sizeof sink, 0) > 0) {
    }
    ::close(client);
  }

  int count_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace bench
