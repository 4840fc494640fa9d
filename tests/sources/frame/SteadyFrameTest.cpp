// Once warm, frames of a script-driven screen (actions, labels, a dragged finger, a node handler,
// a scheduled function, a notification, a live connection with packets arriving) make no
// operator new call on the main thread. The counter is left out under the sanitizers, which own
// the allocator: there the test skips and the bench's numbers are the measurement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/frame/SteadyScreen.h"
#include "bench/support/LoopbackSender.h"
#include "bench/support/MainThreadAllocations.h"
#include "bench/support/StdoutToDevNull.h"

namespace {

TEST(SteadyFrame, WarmScreenFramesMakeNoOperatorNewCall) {
  if (!benchalloc::available()) GTEST_SKIP() << "no allocation counter under the sanitizers";
  // The game's log and the packet heads go to /dev/null while frames run; the checks print.
  auto quiet = std::make_unique<bench_support::StdoutToDevNull>();
  steady::Screen screen;
  if (!screen.ready()) quiet.reset();
  ASSERT_TRUE(screen.ready()) << "no GL context, or the screen script or connection failed";
  constexpr int kPacketsPerFrame = 3, kWarmUp = 120, kCounted = 60;
  const std::vector<uint8_t> packets = bench::LoopbackSender::packetStream(kPacketsPerFrame);
  long frame = 0;
  bool sent = true;
  for (; frame < kWarmUp && sent; ++frame) {
    sent = screen.send(packets);
    screen.moveFinger(frame);
    screen.director()->mainLoop(steady::kFrameTime);
  }
  // On a loaded machine the reader may still hold back part of the warm-up's packets (the first
  // one too, whose label would then change while counted): frames until the script has them all,
  // so that the queues have carried the warm-up's traffic before anything is counted.
  const double warmUpPackets = double(kWarmUp) * kPacketsPerFrame;
  const auto warmUpLimit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent && screen.counter("packets") < warmUpPackets &&
         std::chrono::steady_clock::now() < warmUpLimit) {
    screen.moveFinger(frame++);
    screen.director()->mainLoop(steady::kFrameTime);
  }
  ASSERT_EQ(screen.counter("packets"), warmUpPackets) << "the warm-up's packets never all came";
  const double before[] = {screen.counter("callbacks"), screen.counter("touches"),
                           screen.counter("updates"), screen.counter("observed")};
  const double labelSets = screen.counter("labelSets");

  uint64_t calls = 0;
  auto countedFrame = [&] {
    benchalloc::start();
    screen.moveFinger(frame++);
    screen.director()->mainLoop(steady::kFrameTime);
    calls += benchalloc::stop().operatorNew;
  };
  for (int i = 0; i < kCounted && sent; ++i) {
    sent = screen.send(packets);
    countedFrame();
  }
  // The last packets sent are still on their way: counted frames until the script has them all.
  const double total = double(kWarmUp + kCounted) * kPacketsPerFrame;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent && screen.counter("packets") < total && std::chrono::steady_clock::now() < limit)
    countedFrame();

  quiet.reset();
  ASSERT_TRUE(sent) << "the connection ended";
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(screen.counter("packets"), total);
  // Every part of the screen ran while counted.
  const char* parts[] = {"callbacks", "touches", "updates", "observed"};
  for (int i = 0; i < 4; ++i) EXPECT_GT(screen.counter(parts[i]), before[i]) << parts[i];
  EXPECT_EQ(screen.counter("musicPlaying"), 1);
  EXPECT_EQ(screen.counter("labelSets"), labelSets) << "no label value changed";
}

}  // namespace
