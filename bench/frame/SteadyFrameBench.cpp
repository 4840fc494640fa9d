// One steady frame of an ordinary game screen driven by a Lua script on a headless 640x1110
// view: sprites with running actions, labels, a touch layer with a finger moving, a per-frame
// node handler, a scheduled function, a notification observer, a cached remote portrait and a
// live game-server connection, idle or with a few packets a frame. Per frame: main-thread
// allocations (all, and operator new alone: our code), draw calls and frame time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/frame/SteadyScreen.h"
#include "bench/support/LoopbackSender.h"
#include "bench/support/MainThreadAllocations.h"
#include "bench/support/StdoutToDevNull.h"
#include "engine/graphics/GpuDraw.h"

namespace {

// Long enough for the script's collector to have finished cycles, so popped packets have been
// freed and their memory is being handed out again, as in a game that has run a while.
constexpr int kWarmUpFrames = 3000;
using steady::kFrameTime;
using Screen = steady::Screen;

std::unique_ptr<Screen> g_screen;

Screen* screen() {
  if (!g_screen) g_screen = std::make_unique<Screen>();
  return g_screen->ready() ? g_screen.get() : nullptr;
}

// `packetsPerFrame` packets are written to the connection before each frame (outside the
// count); they reach the script in that frame or the next.
void runSteadyFrames(benchmark::State& state, int packetsPerFrame) {
  // The log keeps its default output, standard output, as in the game (the TCP module logs
  // each dispatch, the packet callback each packet's head); it goes to /dev/null meanwhile.
  bench_support::StdoutToDevNull quiet;
  Screen* s = screen();
  if (!s) {
    state.SkipWithError("no headless GL context, or the screen script or connection failed");
    return;
  }
  const std::vector<uint8_t> packets = bench::LoopbackSender::packetStream(packetsPerFrame);
  long frame = 0;
  for (; frame < kWarmUpFrames; ++frame) {
    if (packetsPerFrame && !s->send(packets)) break;
    s->moveFinger(frame);
    s->director()->mainLoop(kFrameTime);
  }
  engine::graphics::finishCommands();
  const double packetsBefore = s->counter("packets");
  const double callbacksBefore = s->counter("callbacks");
  const double labelSetsBefore = s->counter("labelSets");
  uint64_t allocations = 0, ours = 0, drawCalls = 0;
  bool sent = true;
  for (auto _ : state) {
    if (packetsPerFrame) sent = sent && s->send(packets);
    benchalloc::start();
    s->moveFinger(frame++);
    s->director()->mainLoop(kFrameTime);
    const benchalloc::Counts counts = benchalloc::stop();
    allocations += counts.all;
    ours += counts.operatorNew;
    drawCalls += s->view().lastFrameStats().drawCalls;
    engine::graphics::finishCommands();
  }
  if (!sent) state.SkipWithError("the connection ended");
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["draw_calls_per_frame"] = static_cast<double>(drawCalls) / frames;
  state.counters["packets_per_frame"] = (s->counter("packets") - packetsBefore) / frames;
  state.counters["action_callbacks"] = s->counter("callbacks") - callbacksBefore;
  state.counters["label_sets"] = s->counter("labelSets") - labelSetsBefore;
  state.counters["music_playing"] = s->counter("musicPlaying");
  if (benchalloc::available()) {
    // The main thread's, GL driver and Lua included; the network and rasteriser threads are
    // not the frame loop.
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / frames;
    state.counters["our_allocations_per_frame"] = static_cast<double>(ours) / frames;
  }
}

void BM_SteadyFrameIdleConnection(benchmark::State& state) { runSteadyFrames(state, 0); }
void BM_SteadyFrameFourPackets(benchmark::State& state) { runSteadyFrames(state, 4); }

BENCHMARK(BM_SteadyFrameIdleConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SteadyFrameFourPackets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_support::StdoutToDevNull quiet;
  g_screen.reset();
  return 0;
}
