// The update screen under test: a headless GL view, the settings pointed at a resource server,
// a private writable directory, and helpers that start the screen, run its frames and check the
// hand-over. Shared by the screen's tests against the test server and against nginx.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CartonLayer.h"
#include "GameSettings.h"
#include "PlatformScene.h"
#include "UpdateLayer.h"
#include "engine/base/Log.h"
#include "engine/base/String.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/render/GLView.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaEngine.h"
#include "tests/support/http/TestPackage.h"

namespace update_screen_test {

inline std::string sceneName(engine::Scene* scene) {
  auto* name = scene ? dynamic_cast<engine::String*>(scene->getUserObject()) : nullptr;
  return name ? name->str() : "";
}

class UpdateScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });
    view_ = engine::GLView::create();
    ASSERT_NE(view_, nullptr);
    ::setenv("GAME_PACKAGE_PUBLIC_KEY", key_.publicKeyHex().c_str(), 1);
    GameSettings::shared().reload("");
    engine::FileUtils* files = engine::FileUtils::getInstance();
    files->setWritablePath(writable_.path());
    files->setSearchPaths({assets_});
    engine::Director* director = engine::Director::getInstance();
    director->setFrameSize(640, 1110);
    director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& line : lines_) std::printf("log: %s\n", line.c_str());
    }
    engine::Director::destroyInstance();
    engine::LuaEngine::setActiveEngine(nullptr);
    engine::LuaEngine::destroyDefaultEngine();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::FileUtils::destroyInstance();
    view_.reset();
    ::unsetenv("GAME_PACKAGE_PUBLIC_KEY");
    GameSettings::shared().reload("");
    engine::setLogSink(previous_);
  }

  void useResourcePort(int port) {
    GameSettings::shared().set("resource_port", std::to_string(port), "test");
  }
  void installed(const std::string& version) {
    engine::UserDefault::getInstance()->setStringForKey("current-version-code", version);
  }
  std::string installedVersion() const {
    return engine::UserDefault::getInstance()->getStringForKey("current-version-code");
  }

  // Starts the update screen as the running scene; returns its layer.
  UpdateLayer* start() {
    texts_.clear();
    engine::Scene* scene = UpdateLayer::scene();
    EXPECT_NE(scene, nullptr);
    if (!scene) return nullptr;
    EXPECT_EQ(sceneName(scene), "Update Scene");
    EXPECT_EQ(scene->getChildrenCount(), 1u);
    auto* layer = dynamic_cast<UpdateLayer*>(scene->getChildren().at(0));
    EXPECT_NE(layer, nullptr);
    engine::Director* director = engine::Director::getInstance();
    if (director->getRunningScene()) {
      director->replaceScene(scene);
    } else {
      director->runWithScene(scene);
    }
    return layer;
  }

  // Runs frames until the running scene is no longer the update scene or `frames` have passed
  // (with a wall-clock cap so that a fault fails instead of hanging), or until `until` holds.
  // Records each new progress text of `layer` while it lives.
  void runFrames(int frames, UpdateLayer* layer, const std::function<bool()>& until = nullptr) {
    engine::Director* director = engine::Director::getInstance();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < frames && std::chrono::steady_clock::now() < limit; ++i) {
      director->mainLoop(1.0f / 60);
      if (sceneName(director->getRunningScene()) != "Update Scene") {
        layer = nullptr;  // replaced: the layer is gone
        break;
      }
      const std::string text = layer->getProgressLabel()->getString();
      if (texts_.empty() || texts_.back() != text) texts_.push_back(text);
      if (until && until()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool logged(const std::string& text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  bool handedOver() const {
    return sceneName(engine::Director::getInstance()->getRunningScene()) == "Platform Scene";
  }

  void expectHandedOver() {
    engine::Scene* running = engine::Director::getInstance()->getRunningScene();
    ASSERT_EQ(sceneName(running), "Platform Scene");
    ASSERT_EQ(running->getChildrenCount(), 2u);
    EXPECT_NE(dynamic_cast<PlatformScene*>(running->getChildByTag(PlatformScene::kTag)), nullptr);
    EXPECT_NE(dynamic_cast<CartonLayer*>(running->getChildren().at(1)), nullptr);
    const std::string download = writable_.path() + "tmpdir/";
    // The engine keeps each search path once: the download directory that the updater put in
    // front and the one enter() adds are the same entry.
    EXPECT_EQ(engine::FileUtils::getInstance()->getSearchPaths(),
              (std::vector<std::string>{writable_.path() + "res/", writable_.path(),
                                        download + "res/", download, assets_}));
  }

  const std::string assets_ = std::string(GAME_SOURCE_DIR) + "/tests/host/assets/";
  testsupport::TempDir writable_;
  testsupport::SigningKey key_;
  std::unique_ptr<engine::GLView> view_;
  std::vector<std::string> lines_, texts_;
  engine::LogSink previous_;
};

}  // namespace update_screen_test
