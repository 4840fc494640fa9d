// One steady frame of an ordinary game screen driven by a Lua script on a headless 640x1110
// view: sprites with running actions, labels, a touch layer with a finger moving, a per-frame
// node handler, a scheduled function, a notification observer, a cached remote portrait and a
// live game-server connection, idle or with a few packets a frame. Per frame: main-thread
// allocations (all, and operator new alone: our code), draw calls and frame time.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "KSCCTcpModule.h"
#include "PacketManager.h"
#include "bench/support/LoopbackSender.h"
#include "bench/support/MainThreadAllocations.h"
#include "bench/support/StdoutToDevNull.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/network/HttpRequest.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaEngine.h"
#include "sources/GameScripting.h"

namespace {

constexpr int kWidth = 640, kHeight = 1110;
constexpr float kFrameTime = 1.0f / 60;
constexpr int kWarmUpFrames = 180;

// A w x h picture with a gradient, saved as PNG at `path`.
bool savePicture(const std::string& path, int w, int h) {
  std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &pixels[static_cast<size_t>((y * w + x) * 4)];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = 160;
      p[3] = 255;
    }
  engine::Image image;
  return image.initWithRawData(pixels.data(), w, h, true) && image.saveToPNG(path);
}

// The view, the director, the game's script bindings, the screen script and the game server's
// end of the connection, for the whole run.
class Screen {
 public:
  Screen() {
    char pattern[] = "/tmp/bench-steady-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    base_ = pattern;
    const std::string writable = base_ + "/writable/";
    for (const std::string& dir : {writable, writable + "res", writable + "res/bench"})
      ::mkdir(dir.c_str(), 0755);
    if (!savePicture(base_ + "/tile.png", 48, 48) ||
        !savePicture(writable + "res/bench/portrait.png", 64, 64))
      return;
    engine::FileUtils::getInstance()->setWritablePath(writable);
    engine::FileUtils::getInstance()->addSearchPath(writable, true);

    engine::GLView::Options options;
    options.width = kWidth;
    options.height = kHeight;
    view_ = engine::GLView::create(options);
    if (!view_) return;
    director()->setFrameSize(kWidth, kHeight);
    director()->setDesignResolutionSize(kWidth, kHeight, engine::ResolutionPolicy::SHOW_ALL);
    director()->setFrameRenderer(view_.get());
    director()->runWithScene(engine::Scene::create());
    director()->mainLoop(0);

    script_ = engine::LuaEngine::defaultEngine();
    openGameScripting(script_);
    script_->setGlobalString("BENCH_TILE", base_ + "/tile.png");
    script_->setGlobalString("BENCH_PORT", std::to_string(server_.port()));
    if (script_->runFile(std::string(BENCH_SCRIPT_DIR) + "/steady_screen.lua") != 0) return;
    client_ = server_.accept(10000);
    if (client_ < 0) return;
    for (int i = 0; i < 600 && !PacketManager::sharedManager()->isConnected(); ++i)
      director()->mainLoop(kFrameTime);
    if (!PacketManager::sharedManager()->isConnected()) return;
    engine::InputRouter::shared().touchBegan(1, engine::Point(300, 400));
    ready_ = true;
  }

  ~Screen() {
    engine::InputRouter::shared().reset();
    PacketManager::sharedManager()->closeSocket();
    engine::HttpRequest::shutdown();
    engine::Director::destroyInstance();
    engine::LuaEngine::destroyDefaultEngine();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    view_.reset();
    if (!base_.empty()) std::system(("rm -rf '" + base_ + "'").c_str());
  }

  bool ready() const { return ready_; }
  engine::Director* director() { return engine::Director::getInstance(); }
  const engine::GLView& view() const { return *view_; }

  // The finger held on the touch layer moves a little each frame, back and forth.
  void moveFinger(long frame) {
    const float x = 300.0f + static_cast<float>(frame % 40);
    engine::InputRouter::shared().touchMoved(1, engine::Point(x, 400));
  }
  // The server sends `bytes` (whole packets) to the client.
  bool send(const std::vector<uint8_t>& bytes) {
    return nettest::LoopbackServer::write(client_, bytes);
  }

  // A counter of the script's `bench` table.
  double counter(const char* name) {
    lua_State* L = script_->getLuaState();
    lua_getglobal(L, "bench");
    lua_getfield(L, -1, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 2);
    return value;
  }

 private:
  std::string base_;
  std::unique_ptr<engine::GLView> view_;
  engine::LuaEngine* script_ = nullptr;
  nettest::LoopbackServer server_;
  int client_ = -1;
  bool ready_ = false;
};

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
