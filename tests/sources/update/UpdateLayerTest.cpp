// UpdateLayer: the update screen against a local resource server, drawn in a headless GL view:
// its nodes, its reports, the failure screen with its retry and wait, the search order and the
// hand-over to the platform scene.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "CartonLayer.h"
#include "GameSettings.h"
#include "PlatformScene.h"
#include "UpdateLayer.h"
#include "UpdateLayerSteps.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/String.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/jni/TouchDispatcher.h"
#include "engine/render/GLView.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/script/LuaEngine.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/support/http/TestPackage.h"

namespace {

using testsupport::TempDir;

std::string sceneName(engine::Scene* scene) {
  auto* name = scene ? dynamic_cast<engine::String*>(scene->getUserObject()) : nullptr;
  return name ? name->str() : "";
}

class UpdateLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    previous_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });
    view_ = engine::GLView::create();
    ASSERT_NE(view_, nullptr);
    ::setenv("GAME_PACKAGE_PUBLIC_KEY", key_.publicKeyHex().c_str(), 1);
    GameSettings::shared().reload("");
    GameSettings::shared().set("resource_port", std::to_string(server_.port()), "test");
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
    GameSettings::shared().set("resource_port", "18020", "test");
    GameSettings::shared().reload("");
    engine::setLogSink(previous_);
  }

  void publish(const std::string& version) {
    testsupport::writeFile(root_.path() + "fenx/android.html", version);
    ASSERT_TRUE(testsupport::writeZip(root_.path() + "fenx/android.zip",
                                      {{"res/", ""},
                                       {"res/new.txt", "from the package"},
                                       {"big.bin", testsupport::noise(300000)}}));
    ASSERT_TRUE(key_.publishManifest(root_.path() + "fenx/android.zip", version, 1));
  }
  void installed(const std::string& version) {
    engine::UserDefault::getInstance()->setStringForKey("current-version-code", version);
  }

  // Starts the update screen as the running scene; returns its layer.
  UpdateLayer* start() {
    engine::Scene* scene = UpdateLayer::scene();
    EXPECT_NE(scene, nullptr);
    if (!scene) return nullptr;
    EXPECT_EQ(sceneName(scene), "Update Scene");
    EXPECT_EQ(scene->getChildrenCount(), 1u);
    auto* layer = dynamic_cast<UpdateLayer*>(scene->getChildren().at(0));
    EXPECT_NE(layer, nullptr);
    engine::Director::getInstance()->runWithScene(scene);
    return layer;
  }

  // Runs frames until the running scene is no longer the update scene or `frames` have passed
  // (with a wall-clock cap so that a fault fails instead of hanging). Records each new progress
  // text of `layer` while it lives.
  void runFrames(int frames, UpdateLayer* layer) {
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
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool logged(const std::string& text) const {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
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
  TempDir writable_, root_;
  testsupport::TestHttpServer server_{root_.path()};
  testsupport::SigningKey key_;
  std::unique_ptr<engine::GLView> view_;
  std::vector<std::string> lines_, texts_;
  engine::LogSink previous_;
};

TEST_F(UpdateLayerTest, ScreenNodesAndNoReportInsideTheCreation) {
  publish("1");
  installed("1");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->getDownloadDir(), writable_.path() + "tmpdir/");
  EXPECT_TRUE(std::filesystem::is_directory(writable_.path() + "tmpdir"));
  // The four screen nodes, then the failure message, its hint and the byte count (empty until
  // used).
  ASSERT_EQ(layer->getChildrenCount(), 7u);
  const auto& children = layer->getChildren();
  for (size_t i = 4; i < 7; ++i) {
    auto* label = dynamic_cast<engine::Label*>(children[i]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "");
  }
  // Sorted by z-order: the background first.
  auto* background = dynamic_cast<engine::Sprite*>(children[0]);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->getZOrder(), -5);
  EXPECT_EQ(background->getPosition(), engine::Point(320, 555));
  auto* progress = dynamic_cast<engine::Label*>(children[1]);
  ASSERT_EQ(progress, layer->getProgressLabel());
  EXPECT_EQ(progress->getString(), "");  // the "no new version" report comes in a frame
  EXPECT_EQ(progress->getPosition(), engine::Point(150, 50));
  EXPECT_EQ(progress->getFontName(), "Helvetica-Bold");
  EXPECT_EQ(progress->getFontSize(), 20);
  auto* loading = dynamic_cast<engine::Label*>(children[2]);
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->getString(), "加载中...");
  EXPECT_EQ(loading->getPosition(), engine::Point(600, 50));
  auto* animated = dynamic_cast<engine::Sprite*>(children[3]);
  ASSERT_NE(animated, nullptr);
  EXPECT_EQ(animated->getPosition(), engine::Point(320, 555));
  EXPECT_EQ(animated->numberOfRunningActions(), 1u);
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->hasSpriteFrame("mao10008.png"));
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->hasSpriteFrame("hud_bgborder.png"));
}

TEST_F(UpdateLayerTest, NoNewVersionEntersThePlatformScene) {
  publish("1.5");
  installed("1.5");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  runFrames(30, layer);
  EXPECT_EQ(texts_, (std::vector<std::string>{"no new version"}));
  expectHandedOver();
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 0u);
}

TEST_F(UpdateLayerTest, NewVersionShowsProgressThenDownloadOkAndEnters) {
  publish("2");
  installed("1");
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "trickle", "chunk": 32768,
                                             "delay": 0.01}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  runFrames(2000, layer);
  // Each stage says what is going on; the percentages only grow. (The first frame may come
  // before the first report.)
  if (!texts_.empty() && texts_.front().empty()) texts_.erase(texts_.begin());
  ASSERT_GE(texts_.size(), 5u);
  EXPECT_EQ(texts_[0], "checking for updates");
  EXPECT_EQ(texts_[1], "downloading 0%");
  EXPECT_EQ(texts_.back(), "download ok");
  EXPECT_EQ(texts_[texts_.size() - 2], "installing the update");
  EXPECT_EQ(texts_[texts_.size() - 3], "checking the update");
  EXPECT_EQ(texts_[texts_.size() - 4], "downloading 100%");
  for (size_t i = 2; i + 4 < texts_.size(); ++i) {
    EXPECT_EQ(texts_[i].rfind("downloading ", 0), 0u) << texts_[i];
  }
  expectHandedOver();
  EXPECT_EQ(testsupport::readFile(writable_.path() + "tmpdir/res/new.txt"), "from the package");
  EXPECT_EQ(engine::FileUtils::getInstance()->fullPathForFilename("new.txt"),
            writable_.path() + "tmpdir/res/new.txt");
  EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("current-version-code"), "2");
}

TEST_F(UpdateLayerTest, AFailureSaysWhatHappenedThenStartsWithTheInstalledVersion) {
  publish("3");
  server_.setRules(R"({"/fenx/android.html": {"behaviour": "status", "status": 503}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  runFrames(120, layer);
  EXPECT_EQ(texts_, (std::vector<std::string>{"network error"}));
  EXPECT_TRUE(layer->isShowingFailure());
  EXPECT_EQ(layer->getMessageLabel()->getString(),
            "The update server has a problem. Please try again later.");
  EXPECT_EQ(layer->getHintLabel()->getString().rfind("Tap to try again. The game starts in ", 0),
            0u);
  EXPECT_EQ(sceneName(engine::Director::getInstance()->getRunningScene()), "Update Scene");
  EXPECT_TRUE(logged("良心提示:"));
  EXPECT_TRUE(logged("网络不给力,洗洗更健康,\n天王盖地虎,小鸡炖蘑菇"));
  EXPECT_EQ(engine::FileUtils::getInstance()->getSearchPaths(), std::vector<std::string>{assets_});
  // Without a tap the game starts with what is installed once the wait is over.
  runFrames(60 * UpdateLayerSteps::kFailureWaitSeconds, layer);
  expectHandedOver();
  EXPECT_EQ(server_.countRequests("/fenx/android.html"), 1u);
}

TEST_F(UpdateLayerTest, ATapAfterAFailureRetriesAndTheRetryCanSucceed) {
  publish("5");
  server_.setRules(R"({"/fenx/android.html": {"behaviour": "reset", "times": 1}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  runFrames(60, layer);
  ASSERT_TRUE(layer->isShowingFailure());
  EXPECT_EQ(layer->getMessageLabel()->getString(),
            "Cannot reach the update server. Check your connection.");
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kBegan, 0, 300, 500);
  EXPECT_FALSE(layer->isShowingFailure());
  EXPECT_EQ(layer->getTouchListener(), nullptr);
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kEnded, 0, 300, 500);
  EXPECT_EQ(layer->getMessageLabel()->getString(), "");
  runFrames(3000, layer);
  expectHandedOver();
  EXPECT_EQ(texts_.back(), "download ok");
  EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("current-version-code"), "5");
  EXPECT_EQ(engine::InputRouter::shared().heldTouchCount(), 0u);
}

TEST_F(UpdateLayerTest, ARefusedPackageSaysSoAndInstallsNothing) {
  publish("4");
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "corrupt"}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  runFrames(600, layer);
  ASSERT_FALSE(texts_.empty());
  EXPECT_EQ(texts_.back(), "update failed");
  EXPECT_EQ(layer->getMessageLabel()->getString(),
            "The update could not be verified, so it was not installed.");
  EXPECT_EQ(sceneName(engine::Director::getInstance()->getRunningScene()), "Update Scene");
  EXPECT_FALSE(testsupport::pathExists(writable_.path() + "tmpdir/res/new.txt"));
  EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("current-version-code"), "");
}

}  // namespace
