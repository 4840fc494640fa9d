// Shared pieces of the scene tests: a fresh director per test, the log captured, and nodes that
// write their life-cycle callbacks into one journal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

// Journal of "name:event" entries, shared by every recording node of a test.
using Journal = std::vector<std::string>;

// A scene that records its callbacks (the base still runs, so children are told too).
template <typename Base>
class Recording : public Base {
 public:
  static Recording* create(Journal* journal, const std::string& name) {
    auto* node = new Recording();
    node->journal_ = journal;
    node->name_ = name;
    if (!node->init()) {
      node->release();
      return nullptr;
    }
    node->autorelease();
    return node;
  }
  void onEnter() override {
    Base::onEnter();
    note("enter");
  }
  void onEnterTransitionDidFinish() override {
    Base::onEnterTransitionDidFinish();
    note("enterDone");
  }
  void onExitTransitionDidStart() override {
    Base::onExitTransitionDidStart();
    note("exitStart");
  }
  void onExit() override {
    Base::onExit();
    note("exit");
  }
  void cleanup() override {
    Base::cleanup();
    note("cleanup");
  }
  void update(float dt) override {
    updates += 1;
    lastDt = dt;
  }
  int updates = 0;
  float lastDt = 0;

 private:
  void note(const char* event) { journal_->push_back(name_ + ":" + event); }
  Journal* journal_ = nullptr;
  std::string name_;
};

using RecordingScene = Recording<engine::Scene>;
using RecordingLayer = Recording<engine::Layer>;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ =
        engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
  }
  void TearDown() override {
    engine::Director::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    engine::setLogSink(previousSink_);
  }
  engine::Director* director() { return engine::Director::getInstance(); }
  void frames(int count, float dt = 1.0f / 60) {
    for (int i = 0; i < count; ++i) director()->mainLoop(dt);
  }
  bool logged(const std::string& part) const {
    for (const auto& line : logLines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> logLines;
  // Outlives the director's teardown, which still tells recording scenes that they exit.
  Journal journal;

 private:
  engine::LogSink previousSink_;
};
