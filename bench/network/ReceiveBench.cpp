// End-to-end receive: a loopback server sends 100000 packets; the time until the main loop has
// popped them all through PacketManager, with frames driven as fast as possible.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "KSCCTcpModule.h"
#include "Packet.h"
#include "PacketManager.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"

namespace {

constexpr int kPackets = 100000;
constexpr size_t kPacketLen = 32;

// Accepts one connection, sends the packets, and holds the connection until the client ends it.
class Sender {
 public:
  Sender() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Sender() {
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void run() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::vector<uint8_t> stream(kPackets * kPacketLen, 0x5A);
    for (size_t i = 0; i < static_cast<size_t>(kPackets); ++i) {
      uint8_t* p = stream.data() + i * kPacketLen;
      p[0] = 0;
      p[1] = kPacketLen;
      p[6] = static_cast<uint8_t>(i >> 8);
      p[7] = static_cast<uint8_t>(i);
    }
    size_t done = 0;
    while (done < stream.size()) {
      ssize_t n = ::send(c, stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    uint8_t sink[256];
    while (::recv(c, sink, sizeof sink, 0) > 0) {
    }
    ::close(c);
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

void BM_ReceiveThroughPacketManager(benchmark::State& state) {
  engine::LogSink previous = engine::silenceLog();
  // The packet callback prints each packet's head on standard output: keep it off the terminal.
  std::fflush(stdout);
  int savedStdout = ::dup(STDOUT_FILENO);
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(devNull, STDOUT_FILENO);
  PacketManager* manager = PacketManager::sharedManager();
  engine::Director* director = engine::Director::getInstance();
  long frames = 0;
  bool complete = true;
  for (auto _ : state) {
    Sender sender;
    manager->redirect("127.0.0.1", sender.port());
    int popped = 0;
    while (popped < kPackets) {
      director->mainLoop(1.0f / 60);
      ++frames;
      while (Packet* p = manager->popPacket()) {
        ++popped;
        p->release();
      }
      if (KSCCTcpModule::getInstance()->getState() == KSCCTcpModule::kDisconnected ||
          KSCCTcpModule::getInstance()->getState() == KSCCTcpModule::kConnectFailed) {
        complete = false;
        break;
      }
    }
    manager->closeSocket();
  }
  std::fflush(stdout);
  ::dup2(savedStdout, STDOUT_FILENO);
  ::close(savedStdout);
  ::close(devNull);
  engine::setLogSink(previous);
  if (!complete) state.SkipWithError("connection ended before every packet arrived");
  state.counters["packets/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPackets, benchmark::Counter::kIsRate);
  state.counters["frames/iter"] =
      static_cast<double>(frames) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_ReceiveThroughPacketManager)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

BENCHMARK_MAIN();
