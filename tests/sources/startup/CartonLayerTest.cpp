// Tests the loading layer: the creation-time "ok", the loading screen, the script start one
// second later, and the main script's path handling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CartonLayer.h"
#include "StartupTestSupport.h"
#include "engine/core/FileUtils.h"
#include "engine/render/GLView.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/script/LuaEngine.h"

namespace {

using startup_test::CapturedLog;
using startup_test::evalString;

// The director, script engine, sprite frame cache and file utils are process-wide, so each test
// destroys them on its way out. Without that, a Lua global or a search path set by one test would
// still be there in the next.
class CartonLayerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    engine::Director::destroyInstance();
    engine::LuaEngine::setActiveEngine(nullptr);
    engine::LuaEngine::destroyDefaultEngine();
    engine::SpriteFrameCache::destroyInstance();
    engine::FileUtils::destroyInstance();
  }
  // package.path entries added after the engine's own ones, without the separating ';'.
  std::string addedModulePaths(const std::string& before) {
    std::string added = evalString("package.path");
    // A lost prefix comes back as a marked string that equals no expected value, so the failed
    // comparison prints both paths. With before "a;b" and a path of "a;b;/x/?.lua", the result is
    // "/x/?.lua".
    if (added.compare(0, before.size(), before) != 0) return "<" + added + " lost " + before + ">";
    added = added.substr(before.size());
    // Only one separator is dropped, and only when something stood before it, so a doubled ';' or
    // one at the start of an empty path still fails the comparison.
    if (!before.empty() && !added.empty() && added[0] == ';') added = added.substr(1);
    return added;
  }
};

TEST_F(CartonLayerTest, MainScriptPathCases) {
  struct Case {
    const char* fullPath;
    const char* startupFile;  // __LUA_STARTUP_FILE__ and the logged path
    // At most two entries: the script's directory, then its parent. "main.lua" has neither and
    // adds nothing, and "scripts/main.lua" has no named parent and adds one. In the quoted path
    // the backslash turns into a slash, which makes /tmp/a"b the parent.
    const char* added;        // what the module search path gains
  } cases[] = {
      {"/data/app/res/scripts/main.lua", "/data/app/res/scripts/main.lua",
       "/data/app/res/scripts/?.lua;/data/app/res/?.lua"},
      {"C:\\game\\scripts\\main.lua", "C:/game/scripts/main.lua",
       "C:/game/scripts/?.lua;C:/game/?.lua"},
      {"main.lua", "main.lua", ""},
      {"scripts/main.lua", "scripts/main.lua", "scripts/?.lua"},
      // A quote or backslash in the path cannot end the string early or run code.
      {"/tmp/a\"b\\\"..os.exit(3)..\"/main.lua", "/tmp/a\"b/\"..os.exit(3)..\"/main.lua",
       "/tmp/a\"b/\"..os.exit(3)..\"/?.lua;/tmp/a\"b/?.lua"},
  };
  for (const Case& c : cases) {
    // Each case gets a new Lua state, or the entries added by the case before would already be
    // part of the path read here.
    engine::LuaEngine::destroyDefaultEngine();
    const std::string before = evalString("package.path");
    CapturedLog log;
    CartonLayer::runMainScript(c.fullPath);
    EXPECT_EQ(evalString("__LUA_STARTUP_FILE__"), c.startupFile) << c.fullPath;
    EXPECT_EQ(addedModulePaths(before), c.added) << c.fullPath;
    const std::string rule = "------------------------------------------------";
    // Fatal, because the next lines index the log.
    ASSERT_GE(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0], rule);
    EXPECT_EQ(log.lines()[1], std::string("LOAD LUA FILE: ") + c.startupFile);
    EXPECT_EQ(log.lines()[2], rule);
    // The file is missing: the runtime says so, nothing else happens.
    EXPECT_EQ(log.countContaining("cannot read script file"), 1) << c.fullPath;
  }
}

TEST_F(CartonLayerTest, ModuleDirectoriesAndSlashes) {
  // Backslashes are swapped one for one and doubled ones are not merged: the literal's b\\\\c is
  // two backslashes and gives b//c.
  EXPECT_EQ(CartonLayer::withForwardSlashes("a\\b\\\\c/d"), "a/b//c/d");
  using V = std::vector<std::string>;
  // A script in the root has one directory, the empty string, while a bare "main.lua" has none and
  // gives an empty list.
  EXPECT_EQ(CartonLayer::moduleDirectories("/main.lua"), V{""});
  // The outer parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(CartonLayer::moduleDirectories("/x/main.lua"), (V{"/x", ""}));
  EXPECT_EQ(CartonLayer::moduleDirectories("x/y/z/main.lua"), (V{"x/y/z", "x/y"}));
  EXPECT_EQ(CartonLayer::moduleDirectories("main.lua"), V{});
}

// A package with a main script that records its start, over the host test's assets.
class CartonLayerChain : public CartonLayerTest {
 protected:
  void SetUp() override {
    view_ = engine::GLView::create();
    ASSERT_NE(view_, nullptr);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/carton-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ + "/scripts");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it. The script counts its runs and copies what it finds at its start into
    // globals for the test to read later.
    std::ofstream(dir_ + "/scripts/main.lua")
        << "runs = (runs or 0) + 1\n"
           "seen_file = __LUA_STARTUP_FILE__\n"
           "seen_pkt = type(pktToluaStr)\n"
           "seen_cjson = tostring(pcall(require, 'cjson'))\n"
           "seen_bindings = type(PacketManager) .. ',' .. type(AppUtils)\n";
    engine::FileUtils::getInstance()->setSearchPaths(
        {dir_, std::string(GAME_SOURCE_DIR) + "/tests/host/assets"});
    engine::Director* director = engine::Director::getInstance();
    director->setFrameSize(640, 1110);
    director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
  }
  // The singletons go first, then the view, and the folder last, once nothing can read from it.
  void TearDown() override {
    CartonLayerTest::TearDown();
    view_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<engine::GLView> view_;
  std::string dir_;
};

TEST_F(CartonLayerChain, ShowsTheScreenThenStartsTheScriptOnceAfterOneSecond) {
  CapturedLog log;
  engine::Scene* scene = engine::Scene::create();
  CartonLayer* layer = CartonLayer::create();
  ASSERT_NE(layer, nullptr);
  scene->addChild(layer);
  layer->initScreen();
  ASSERT_EQ(layer->getChildrenCount(), 2u);
  auto* sprite = dynamic_cast<engine::Sprite*>(layer->getChildren()[0]);
  auto* label = dynamic_cast<engine::Label*>(layer->getChildren()[1]);
  ASSERT_NE(sprite, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getString(), "加载中，请稍后！");
  // With equal frame and design sizes of 640 x 1110, the label sits at half the width and a tenth
  // of the height, and the sprite at the centre.
  EXPECT_EQ(label->getPosition(), engine::Point(320, 111));
  EXPECT_EQ(sprite->getPosition(), engine::Point(320, 555));
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->hasSpriteFrame("mao10008.png"));
  engine::Director* director = engine::Director::getInstance();
  director->runWithScene(scene);

  // Each frame advances the actions by its dt, the first one included: the second is over
  // at frame 60.
  for (int i = 0; i < 58; ++i) director->mainLoop(1.0f / 60);
  // 58 frames make about 0.97 s, just short of the delay.
  EXPECT_EQ(log.count("ok"), 0);
  EXPECT_EQ(evalString("runs"), "");
  // Four more frames reach 62, about 1.03 s. Checking at 58 and 62 instead of exactly 60 leaves
  // room for rounding in the summed float steps.
  for (int i = 0; i < 4; ++i) director->mainLoop(1.0f / 60);
  EXPECT_EQ(log.count("ok"), 1);
  EXPECT_EQ(evalString("runs"), "1");
  // Two more seconds would expose an action that repeats.
  for (int i = 0; i < 120; ++i) director->mainLoop(1.0f / 60);
  EXPECT_EQ(evalString("runs"), "1");
  EXPECT_EQ(log.count("ok"), 1);

  const std::string mainPath = dir_ + "/scripts/main.lua";
  EXPECT_EQ(evalString("seen_file"), mainPath);
  EXPECT_EQ(evalString("seen_pkt"), "function");
  EXPECT_EQ(evalString("seen_cjson"), "true");
  EXPECT_EQ(evalString("seen_bindings"), "table,table");
  EXPECT_EQ(log.count("LOAD LUA FILE: " + mainPath), 1);
  EXPECT_EQ(engine::LuaEngine::activeEngine(), engine::LuaEngine::defaultEngine());
  // The module search path ends in the script's directory and then its parent.
  const std::string path = evalString("package.path");
  const std::string tail = dir_ + "/scripts/?.lua;" + dir_ + "/?.lua";
  // Guards the unsigned subtraction below, which would wrap if the path were shorter than the
  // tail.
  ASSERT_GE(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  // Without a ';' in front, the tail could be merely the end of a longer entry.
  if (path.size() > tail.size()) {
    EXPECT_EQ(path[path.size() - tail.size() - 1], ';') << path;
  }
}

TEST_F(CartonLayerChain, NothingRunsWhileTheDirectorIsPaused) {
  engine::Scene* scene = engine::Scene::create();
  CartonLayer* layer = CartonLayer::create();
  scene->addChild(layer);
  layer->initScreen();
  engine::Director* director = engine::Director::getInstance();
  director->runWithScene(scene);
  director->mainLoop(1.0f / 60);
  director->pause();
  // 200 frames are over 3 s, far beyond the delay, so only the pause can hold the script back.
  for (int i = 0; i < 200; ++i) director->mainLoop(1.0f / 60);
  EXPECT_EQ(evalString("runs"), "");
  director->resume();
  // 70 frames are about 1.17 s, enough for the whole delay even without the frame run before the
  // pause.
  for (int i = 0; i < 70; ++i) director->mainLoop(1.0f / 60);
  EXPECT_EQ(evalString("runs"), "1");
}

}  // namespace
