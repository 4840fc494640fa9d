// A script-driven game screen on a headless 640x1110 view, shared by the steady-frame bench and
// its regression test: sprites with running actions, labels, a touch layer, a per-frame node
// handler, a scheduled function, a notification observer, a cached remote portrait and a live
// connection to a loopback game server (steady_screen.lua beside this file sets the scene up).
#pragma once

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "PacketManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/FileUtils.h"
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
#include "tests/sources/network/NetworkTestSupport.h"

namespace steady {

inline constexpr int kWidth = 640, kHeight = 1110;
inline constexpr float kFrameTime = 1.0f / 60;

// A w x h picture with a gradient, saved as PNG at `path`.
inline bool savePicture(const std::string& path, int w, int h) {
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

// A second of a 440 Hz tone, 16-bit mono at 22050 Hz, saved as WAV at `path`.
inline bool saveTone(const std::string& path) {
  constexpr uint32_t kRate = 22050, kBytes = kRate * 2;
  std::vector<uint8_t> wav;
  auto put = [&wav](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&wav](const char* four) { wav.insert(wav.end(), four, four + 4); };
  tag("RIFF");
  put(36 + kBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(kBytes, 4);
  for (uint32_t i = 0; i < kRate; ++i)
    put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / kRate))),
        2);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(wav.data(), 1, wav.size(), file) == wav.size();
  return std::fclose(file) == 0 && written;
}

// The view, the director, the game's script bindings, the screen script and the game server's
// end of the connection. ready() once the connection is made and a finger is down on the touch
// layer. Standard output carries the game's log: callers send it elsewhere while one lives.
class Screen {
 public:
  Screen() {
    setenv("GAME_AUDIO_OUTPUT", "null", 0);  // the mixer runs, with no sound card needed
    char pattern[] = "/tmp/bench-steady-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    base_ = pattern;
    const std::string writable = base_ + "/writable/";
    for (const std::string& dir : {writable, writable + "res", writable + "res/bench"})
      ::mkdir(dir.c_str(), 0755);
    if (!savePicture(base_ + "/tile.png", 48, 48) || !saveTone(base_ + "/music.wav") ||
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
    script_->setGlobalString("BENCH_MUSIC", base_ + "/music.wav");
    script_->setGlobalString("BENCH_PORT", std::to_string(server_.port()));
    const std::string script = std::string(GAME_SOURCE_DIR) + "/bench/frame/steady_screen.lua";
    if (script_->runFile(script) != 0) return;
    client_ = server_.accept(10000);
    if (client_ < 0) return;
    // The connection is made on the module's threads: frames until it is (a frame count would
    // run out early on a loaded machine; the time bound only keeps a broken build from hanging).
    if (!nettest::pumpUntil([] { return PacketManager::sharedManager()->isConnected(); })) return;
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
    std::error_code ignored;
    if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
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

  // A counter of the script's `bench` table: packets, callbacks (action call-funcs), touches,
  // updates (node handler runs), observed (notifications), labelSets, musicPlaying (1 or 0).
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

}  // namespace steady
