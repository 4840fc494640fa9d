// 200 CCRemoteSprites created in one frame on a headless 640x1110 view, frames driven as fast as
// possible: the time until every sprite shows its own image, first with every image fetched from
// a local HTTP server, then with all of them already cached on the device (no request).
#include <benchmark/benchmark.h>

#include "bench/support/StdoutToDevNull.h"
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/network/HttpRequest.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "sources/CCRemoteSprite.h"
#include "sources/GameSettings.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

constexpr int kSprites = 200;
constexpr int kSide = 64;
constexpr float kFrameTime = 1.0f / 60;

std::string spriteName(int i) { return "bench/face" + std::to_string(i) + ".png"; }

// A 64 x 64 picture of its own for sprite i (so no two downloads are the same bytes).
std::unique_ptr<engine::Image> picture(int i) {
  std::vector<unsigned char> pixels(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      unsigned char* p = &pixels[(y * kSide + x) * 4];
      p[0] = static_cast<unsigned char>(x * 4 + i);
      p[1] = static_cast<unsigned char>(y * 4);
      p[2] = static_cast<unsigned char>(i * 7);
      p[3] = 255;
    }
  auto image = std::make_unique<engine::Image>();
  image->initWithRawData(pixels.data(), kSide, kSide, true);
  return image;
}

void removeTree(const std::string& path) {
  const std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) engine::log("could not remove %s", path.c_str());
}

using bench_support::StdoutToDevNull;

// The headless view and director, a served folder with the pictures, an empty device cache, the
// resource server on loopback and the placeholder frame.
class RemoteScene {
 public:
  RemoteScene() {
    quiet_ = engine::silenceLog();
    char pattern[] = "/tmp/bench-remote-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    base_ = pattern;
    const std::string served = base_ + "/served";
    writable_ = base_ + "/writable/";
    for (const std::string& dir : {served, served + "/res", served + "/res/bench", writable_})
      ::mkdir(dir.c_str(), 0755);
    for (int i = 0; i < kSprites; ++i)
      if (!picture(i)->saveToPNG(served + "/res/" + spriteName(i))) return;

    engine::FileUtils::getInstance()->setWritablePath(writable_);
    engine::FileUtils::getInstance()->addSearchPath(writable_, true);
    server_ = std::make_unique<testsupport::TestHttpServer>(served);
    if (!server_->running()) return;
    GameSettings::shared().set("resource_port", std::to_string(server_->port()), "test");

    engine::GLView::Options options;
    options.width = 640;
    options.height = 1110;
    view_ = engine::GLView::create(options);
    if (!view_) return;
    director()->setFrameSize(640, 1110);
    director()->setFrameRenderer(view_.get());
    director()->runWithScene(engine::Scene::create());
    director()->mainLoop(0);
    addPlaceholderFrame();
    ready_ = true;
  }

  ~RemoteScene() {
    engine::HttpRequest::shutdown();
    engine::Director::destroyInstance();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    view_.reset();
    GameSettings::shared().set("resource_port", "18020", "test");
    server_.reset();
    if (!base_.empty()) removeTree(base_);
    engine::setLogSink(quiet_);
  }

  bool ready() const { return ready_; }
  // Requests that reached the server for the sprites' images (counted as they arrive).
  size_t requestsSoFar() const {
    size_t count = 0;
    for (int i = 0; i < kSprites; ++i) count += server_->countRequests("/res/" + spriteName(i));
    return count;
  }
  void clearDeviceCache() { removeTree(writable_ + "res"); }

  // Creates the sprites in one frame and drives frames until each shows its image: no
  // placeholder child left and a texture of its own. Returns the frames it took, -1 when ten
  // seconds were not enough.
  long burst() {
    engine::Node* layer = engine::Node::create();
    director()->getRunningScene()->addChild(layer);
    std::vector<CCRemoteSprite*> sprites;
    for (int i = 0; i < kSprites; ++i) {
      CCRemoteSprite* sprite = CCRemoteSprite::create(spriteName(i), "ph.png");
      sprite->setPosition(engine::Point(32.0f + (i % 10) * 64.0f, 32.0f + (i / 10) * 54.0f));
      layer->addChild(sprite);
      sprites.push_back(sprite);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long frames = 0;
    for (size_t shown = 0; shown < sprites.size();) {
      if (std::chrono::steady_clock::now() > limit) {
        frames = -1;
        break;
      }
      director()->mainLoop(kFrameTime);
      ++frames;
      while (shown < sprites.size() && showsImage(sprites[shown])) ++shown;
    }
    layer->removeFromParentAndCleanup(true);
    return frames;
  }

  // Drops the sprites of the last burst and their textures, so the next burst decodes again.
  void forgetTextures() {
    director()->mainLoop(kFrameTime);
    engine::HttpRequest::shutdown();
    engine::TextureCache::getInstance()->removeUnusedTextures();
  }

 private:
  static bool showsImage(CCRemoteSprite* sprite) {
    return sprite->getChildrenCount() == 0 && sprite->getTexture() != nullptr;
  }

  engine::Director* director() { return engine::Director::getInstance(); }

  void addPlaceholderFrame() {
    std::vector<unsigned char> grey(4 * 4 * 4, 90);
    engine::Image image;
    image.initWithRawData(grey.data(), 4, 4, true);
    engine::Texture2D* texture = engine::TextureCache::getInstance()->addImage(&image, "ph");
    engine::SpriteFrameCache::getInstance()->addSpriteFrame(
        engine::SpriteFrame::create(texture, engine::Rect(0, 0, 4, 4)), "ph.png");
  }

  engine::LogSink quiet_;
  std::string base_, writable_;
  std::unique_ptr<testsupport::TestHttpServer> server_;
  std::unique_ptr<engine::GLView> view_;
  bool ready_ = false;
};

void runBursts(benchmark::State& state, bool cached) {
  StdoutToDevNull quiet;
  RemoteScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no headless GL context or no local HTTP server");
    return;
  }
  if (cached) {
    scene.burst();  // fills the device cache
    scene.forgetTextures();
  }
  long frames = 0;
  size_t requests = 0;
  for (auto _ : state) {
    const size_t before = scene.requestsSoFar();
    frames = scene.burst();
    state.PauseTiming();
    if (frames < 0) {
      state.SkipWithError("not every sprite showed its image within ten seconds");
      break;
    }
    requests = scene.requestsSoFar() - before;
    scene.forgetTextures();
    if (!cached) scene.clearDeviceCache();
    state.ResumeTiming();
  }
  if (cached && requests != 0) state.SkipWithError("a cached sprite asked the server");
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["requests"] = static_cast<double>(requests);
}

void BM_TwoHundredDownloaded(benchmark::State& state) { runBursts(state, false); }
void BM_TwoHundredCached(benchmark::State& state) { runBursts(state, true); }

BENCHMARK(BM_TwoHundredDownloaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TwoHundredCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
