// Tests the script reload: the main script and its modules run afresh, nothing the old scripts
// registered fires again, held touches are cancelled, and the folder watch triggers it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CartonLayer.h"
#include "GameScripting.h"
#include "ScriptReload.h"
#include "StartupTestSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/FileUtils.h"
#include "engine/core/NotificationCenter.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"

namespace {

namespace fs = std::filesystem;
using startup_test::CapturedLog;

// The main script counts what fires into the scene it shows: its tag is 1000 x the module's
// version plus one per tick of every live frame function, plus 100 per touch handler call; a
// touch cancelled on a reload bumps the tag of the shared root scene. Doubled handlers show as
// doubled counts.
const char* const kMain = R"(
local version = require("version")
local director = Director:getInstance()
local scene = Scene:create()
scene:setTag(version * 1000)
scene:setContentSize(Size:new(640, 1110))
scene:registerTouchHandler(function(phase)
  local s = director:getRunningScene()
  if phase == "cancelled" then
    root:setTag(root:getTag() + 1)
  else
    s:setTag(s:getTag() + 100)
  end
  return true
end)
director:getScheduler():scheduleScriptFunc(function()
  local s = director:getRunningScene()
  s:setTag(s:getTag() + 1)
end, 0, false)
NotificationCenter:getInstance():registerScriptObserver(nil, function()
  local s = director:getRunningScene()
  s:setTag(s:getTag() + 10000)
end, "RELOAD_TEST_PING")
director:replaceScene(scene)
)";

class ScriptReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("script-reload-" + std::to_string(getpid()));
    fs::create_directories(folder_ / "scripts");
    write("scripts/main.lua", kMain);
    write("scripts/version.lua", "return 1");
    engine::Director* director = engine::Director::getInstance();
    director->setFrameSize(640, 1110);
    director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
    root_ = engine::Scene::create();
    root_->retain();  // the main script replaces it; the cancelled touch is counted on it
    root_->setTag(0);
    director->runWithScene(root_);
    director->mainLoop(kDt);
  }
  void TearDown() override {
    ScriptReload::watch(false);
    ScriptReload::setMainScript("");
    engine::Director::destroyInstance();
    root_->release();
    engine::NotificationCenter::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    engine::LuaEngine::setActiveEngine(nullptr);
    engine::LuaEngine::destroyDefaultEngine();
    engine::FileUtils::destroyInstance();
    fs::remove_all(folder_);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::trunc) << text;
  }
  // What the loading layer does: open the game's scripting, run the main script.
  void start() {
    engine::LuaEngine* script = engine::LuaEngine::defaultEngine();
    openGameScripting(script);
    lua_State* L = script->getLuaState();
    engine::script::pushTracked(L, root_, "Scene");
    lua_setglobal(L, "root");
    CartonLayer::runMainScript((folder_ / "scripts/main.lua").string());
  }
  // `root` for the scripts of a new state, as start() gives it to the first.
  void exposeRoot() {
    lua_State* L = engine::LuaEngine::defaultEngine()->getLuaState();
    engine::script::pushTracked(L, root_, "Scene");
    lua_setglobal(L, "root");
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoop(kDt);
  }
  int shownTag() { return engine::Director::getInstance()->getRunningScene()->getTag(); }

  static constexpr float kDt = 1.0f / 60;
  fs::path folder_;
  engine::Scene* root_ = nullptr;  // the first scene, as the platform scene is in the game
};

TEST_F(ScriptReloadTest, ReloadRunsTheNewScriptsAndNothingOfTheOldFiresAgain) {
  CapturedLog log;
  EXPECT_FALSE(ScriptReload::reload());  // nothing ran yet
  EXPECT_EQ(log.countContaining("has not run yet"), 1);
  start();
  frames(1);  // the script's scene takes over; its frame function runs from this frame on
  EXPECT_EQ(shownTag(), 1001);
  // A finger held at reload time: its old handler hears it cancelled.
  engine::InputRouter::shared().touchBegan(4, engine::Point(10, 10));
  EXPECT_EQ(shownTag(), 1101);
  write("scripts/version.lua", "return 2");
  ASSERT_TRUE(ScriptReload::reload());
  exposeRoot();
  EXPECT_EQ(root_->getTag(), 1);
  frames(1);
  EXPECT_EQ(shownTag(), 2001);  // the module was loaded afresh

  // A scene pushed over the script's (an intro, say) goes: the new main script starts over
  // one scene, as after the loading screen.
  engine::Director::getInstance()->pushScene(engine::Scene::create());
  frames(1);
  write("scripts/version.lua", "return 3");
  ASSERT_TRUE(ScriptReload::reload());
  exposeRoot();
  frames(1);
  EXPECT_EQ(engine::Director::getInstance()->getSceneCount(), 1u);
  EXPECT_EQ(shownTag(), 3001);
  frames(9);
  EXPECT_EQ(shownTag(), 3010);  // one frame function, not two or three
  engine::InputRouter::shared().touchBegan(5, engine::Point(10, 10));
  engine::NotificationCenter::getInstance()->postNotification("RELOAD_TEST_PING");
  EXPECT_EQ(shownTag(), 13110);  // one touch handler, one observer
  // A handler id a native singleton kept from before the reloads: not called, and not reported
  // as a script error.
  EXPECT_EQ(engine::LuaEngine::defaultEngine()->executeFunctionByHandler(1, 0), 0);
  EXPECT_EQ(log.countContaining("belongs to a script state that was closed"), 1);
  EXPECT_EQ(log.countContaining("LUA ERROR"), 0);
}

TEST_F(ScriptReloadTest, AWatchedFolderReloadsWhenAScriptChanges) {
  ScriptReload::watch(true);
  start();
  frames(40);  // the first look opens the watch
  const int before = shownTag();
  EXPECT_EQ(before / 1000, 1);
  fs::create_directories(folder_ / "scripts/more");
  write("scripts/version.lua", "return 5");
  frames(40);  // at most one look (every 0.5 s) later
  EXPECT_EQ(shownTag() / 1000, 5);
  // Unchanged files: no further reload, the tick count just goes on.
  const int reloaded = shownTag();
  frames(60);
  EXPECT_EQ(shownTag(), reloaded + 60);
  // Switched off, changes are left alone.
  ScriptReload::watch(false);
  write("scripts/version.lua", "return 4");
  frames(60);
  EXPECT_EQ(shownTag() / 1000, 5);
}

}  // namespace
