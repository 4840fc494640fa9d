// A one-connection loopback server for the receive benches, on the network tests' loopback
// server: sends `count` game packets of 32 bytes (2-byte big-endian length head first, 12-byte
// header with uid i, protocol id 1000 + i % 100, router 1, connection 2, map 3, then a 20-byte
// body) to the first client, then holds the connection until the client ends it.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "tests/sources/network/NetworkTestSupport.h"

namespace bench {

class LoopbackSender {
 public:
  static constexpr size_t kPacketLen = 32;

  // The stream is made before the server starts, so a bench that times the transfer does not
  // time the making of its bytes.
  explicit LoopbackSender(int count) : stream_(packetStream(count)) {
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackSender() { thread_.join(); }
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;

  int port() const { return static_cast<int>(server_.port()); }

  // The bytes the server sends for `count` packets.
  static std::vector<uint8_t> packetStream(int count) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(count) * kPacketLen);
    for (int i = 0; i < count; ++i) {
      std::string body(kPacketLen - 12, '\0');
      for (size_t b = 12; b < kPacketLen; ++b)
        body[b - 12] = static_cast<char>('a' + (static_cast<size_t>(i) + b) % 26);
      nettest::Bytes p = nettest::serverPacket(static_cast<uint16_t>(1000 + i % 100), body,
                                               static_cast<uint32_t>(i));
      p[8] = 1;   // router id
      p[9] = 2;   // connection id
      p[10] = 3;  // map
      bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
  }

 private:
  void run() {
    const int client = server_.accept(60000);
    if (client < 0) return;
    nettest::LoopbackServer::write(client, stream_);
    while (!nettest::LoopbackServer::peerClosed(client, 60000)) {
    }
  }

  const std::vector<uint8_t> stream_;
  nettest::LoopbackServer server_;
  std::thread thread_;
};

}  // namespace bench
