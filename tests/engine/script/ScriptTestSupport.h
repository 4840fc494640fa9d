// Shared fixture of the script tests: a fresh engine per test, the log captured, Lua helpers.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/scene/Director.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/LuaEngine.h"

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ =
        engine::setLogSink([this](const std::string& line) { logLines_.push_back(line); });
    engine_ = engine::LuaEngine::defaultEngine();
    engine::LuaEngine::setActiveEngine(engine_);
    L = engine_->getLuaState();
  }
  void TearDown() override {
    // Nodes die with the director while the engine still takes their handler releases.
    engine::Director::destroyInstance();
    engine::NotificationCenter::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    engine::LuaEngine::destroyDefaultEngine();
    engine::setLogSink(previousSink_);
  }

  // Runs code that must succeed.
  void run(const std::string& code) {
    ASSERT_EQ(engine_->runString(code), 0) << code << "\nlog:\n" << logText();
  }
  // Runs code that must fail; returns the logged error.
  std::string failing(const std::string& code) {
    logLines_.clear();
    EXPECT_EQ(engine_->runString(code), 1) << code;
    return logText();
  }
  // Runs `code` as the body of a function under pcall and returns the error message ("" when
  // it ran without error).
  std::string errorOf(const std::string& code) {
    std::string chunk =
        "local ok, e = pcall(function() " + code + "\nend) __err = ok and '' or tostring(e)";
    if (engine_->runString(chunk) != 0) return "<chunk failed>";
    return global("__err");
  }
  // Evaluates a Lua expression into a string (tostring of the value).
  std::string eval(const std::string& expr) {
    run("__val = tostring(" + expr + ")");
    return global("__val");
  }
  std::string global(const char* name) {
    lua_getglobal(L, name);
    std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
    lua_pop(L, 1);
    return v;
  }
  std::string logText() const {
    std::string all;
    for (const auto& l : logLines_) all += l + "\n";
    return all;
  }
  bool logContains(const std::string& part) const {
    return logText().find(part) != std::string::npos;
  }

  engine::LuaEngine* engine_ = nullptr;
  lua_State* L = nullptr;
  std::vector<std::string> logLines_;
  engine::LogSink previousSink_;
};
