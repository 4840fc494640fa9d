// End-to-end receive: a loopback server sends 100000 packets; the time until the main loop has
// popped them all through PacketManager, with frames driven as fast as possible.
#include <benchmark/benchmark.h>

#include "KSCCTcpModule.h"
#include "Packet.h"
#include "PacketManager.h"
#include "bench/support/LoopbackSender.h"
#include "bench/support/StdoutToDevNull.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"

namespace {

constexpr int kPackets = 100000;

void BM_ReceiveThroughPacketManager(benchmark::State& state) {
  engine::LogSink previous = engine::silenceLog();
  // The packet callback prints each packet's head on standard output: keep it off the terminal.
  bench_support::StdoutToDevNull quiet;
  PacketManager* manager = PacketManager::sharedManager();
  engine::Director* director = engine::Director::getInstance();
  long frames = 0;
  bool complete = true;
  for (auto _ : state) {
    bench::LoopbackSender sender(kPackets);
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
    if (!complete) break;
  }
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
