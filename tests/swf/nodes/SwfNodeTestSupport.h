// A headless scene for SWF node tests: the node movies, a captured log and a script engine whose
// handlers record what they were called with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CCGameSWF/CCSWFNode.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "tests/support/render/RenderTestSupport.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace swf_node_test {

inline std::string movie(const std::string& name) {
  return std::string(NODE_MOVIE_DIR) + "/" + name + ".swf";
}

class NodeSceneTest : public render_test::GLSceneTest {
 protected:
  void SetUp() override {
    render_test::GLSceneTest::SetUp();
    searchPaths_ = engine::FileUtils::getInstance()->getSearchPaths();
    previousSink_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });
    lua_ = std::make_unique<engine::LuaEngine>();
    engine::LuaEngine::setActiveEngine(lua_.get());
    ASSERT_EQ(0, lua_->runString("calls = {}"));
  }

  void TearDown() override {
    engine::LuaEngine::setActiveEngine(nullptr);
    render_test::GLSceneTest::TearDown();
    lua_.reset();
    engine::setLogSink(previousSink_);
    // Tests add their own folders; the next test in this process must not find them.
    engine::FileUtils::getInstance()->setSearchPaths(searchPaths_);
  }

  CCSWFNode* load(const std::string& name) {
    CCSWFNode* node = CCSWFNode::create(movie(name).c_str());
    EXPECT_NE(nullptr, node) << name;
    return node;
  }

  // A script handler that appends "TAG:ARG" to the global list `calls`, then runs `extra`
  // (Lua code that may use `arg`).
  int handler(const std::string& tag, const std::string& extra = "") {
    std::string code = "return function(arg) calls[#calls + 1] = '" + tag + ":' .. tostring(arg) " +
                       extra + " end";
    EXPECT_EQ(0, luaL_loadstring(lua_->getLuaState(), code.c_str()));
    EXPECT_EQ(0, lua_pcall(lua_->getLuaState(), 0, 1, 0));
    int id = lua_->storeHandler(-1);
    lua_pop(lua_->getLuaState(), 1);
    return id;
  }

  std::vector<std::string> calls() {
    std::vector<std::string> out;
    lua_State* L = lua_->getLuaState();
    lua_getglobal(L, "calls");
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      out.push_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
  }

  size_t countLines(const std::string& line) const {
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  bool logged(const std::string& line) const { return countLines(line) > 0; }

  std::vector<std::string> lines_;
  std::unique_ptr<engine::LuaEngine> lua_;

 private:
  engine::LogSink previousSink_;
  std::vector<std::string> searchPaths_;
};

// Records the listener calls it receives.
class Recorder : public engine::Ref {
 public:
  void onFrame(engine::Ref* sender) { senders.push_back(sender); }
  std::vector<engine::Ref*> senders;
};

}  // namespace swf_node_test
