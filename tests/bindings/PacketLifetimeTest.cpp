// Packets handed to scripts (received and popped, or made by Packet:create) belong to the
// script's value: the collector frees them once the script drops them, however many pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <lua.hpp>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/TrackedObjects.h"
#include "sources/GameScripting.h"
#include "sources/Packet.h"
#include "sources/PacketManager.h"
#include "tests/sources/network/NetworkTestSupport.h"

namespace {

using engine::script::TrackedObjects;

// Runs Lua scripts against the packet bindings and checks ownership by counting live packets and
// tracked references against baselines. Packets reach Lua popped from the shared manager, after
// C++ queues wire bytes, or made by the script itself; the collector or closing the state must
// free both kinds. Scripts report through Lua globals that C++ reads back. The counts and the
// manager outlive a test, so comparisons are relative and TearDown empties the queue.
class PacketLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = engine::silenceLog();
    script_ = new engine::LuaEngine();
    openGameScripting(script_);
    L = script_->getLuaState();
    manager_ = PacketManager::sharedManager();
    livePackets_ = Packet::liveCount();
    liveReferences_ = TrackedObjects::liveReferences();
  }
  void TearDown() override {
    while (Packet* p = manager_->popPacket()) p->release();
    delete script_;  // null-safe: a test may have closed the state itself
    engine::Director::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    engine::setLogSink(previous_);
  }
  // A failed assertion returns from this helper only, so the test body goes on after a script
  // error. Lua leaves the error text on top of the stack.
  void run(const std::string& code) {
    ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
  }
  // A global that is missing or not numeric reads as 0.
  double number(const char* global) {
    lua_getglobal(L, global);
    double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }
  void collectAll() { lua_gc(L, LUA_GCCOLLECT, 0); }

  engine::LogSink previous_;
  engine::LuaEngine* script_ = nullptr;
  lua_State* L = nullptr;
  PacketManager* manager_ = nullptr;
  long livePackets_ = 0;
  size_t liveReferences_ = 0;
};

TEST_F(PacketLifetime, AMillionReceivedAndAMillionMadePacketsLeaveNothingBehind) {
  const nettest::Bytes wire = nettest::serverPacket(1001, "twenty bytes of body");
  const int kBatches = 1000, kPerBatch = 1000;
  run("manager = PacketManager:sharedManager() "
      "function drain() local n, s = 0, 0 "
      "  while not manager:isEmpty() do local p = manager:popPacket() "
      "    n, s = n + 1, s + p:getProtoId() + #pktToluaStr(p) end received, sum = n, s end "
      "function make(k) local s = 0 for i = 1, k do "
      "  s = s + Packet:create(i, 2, 3, 'made', 4):getMsgLen() end made = s end");
  liveReferences_ = TrackedObjects::liveReferences();  // the manager's own, which stays
  long mostAlive = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int i = 0; i < kPerBatch; ++i)
      manager_->insertPacket(reinterpret_cast<const char*>(wire.data()),
                             static_cast<int>(wire.size()));
    run("drain()");
    ASSERT_EQ(number("received"), kPerBatch);
    // A packet adds its id 1001 and the 20 characters of its body, so a batch gives 1000 * 1021 =
    // 1,021,000; a lost or shortened packet would change the sum.
    ASSERT_EQ(number("sum"), kPerBatch * (1001 + 20));
    run("make(" + std::to_string(kPerBatch) + ")");
    ASSERT_EQ(number("made"), kPerBatch * 4);
    // Sampled before the forced collection, so the peak shows what the collector leaves waiting at
    // its own pace; the limit is 100,000 of 2,000,000.
    mostAlive = std::max(mostAlive, Packet::liveCount() - livePackets_);
  }
  // The collector runs as it goes: what waits for it stays a small part of what passed.
  EXPECT_LT(mostAlive, 100000) << "of " << 2 * kBatches * kPerBatch << " packets";
  collectAll();
  EXPECT_EQ(Packet::liveCount(), livePackets_);
  EXPECT_EQ(TrackedObjects::liveReferences(), liveReferences_);
}

TEST_F(PacketLifetime, AKeptPacketLivesUntilTheScriptDropsIt) {
  const nettest::Bytes wire = nettest::serverPacket(77, "body");
  manager_->insertPacket(reinterpret_cast<const char*>(wire.data()), static_cast<int>(wire.size()));
  run("kept = PacketManager:sharedManager():popPacket() made = Packet:create(5, 6, 0, 'x', 1)");
  collectAll();
  EXPECT_EQ(Packet::liveCount(), livePackets_ + 2);
  run("id, uid = kept:getProtoId(), made:getUid()");
  EXPECT_EQ(number("id"), 77);
  EXPECT_EQ(number("uid"), 5);
  run("kept = nil");
  collectAll();
  EXPECT_EQ(Packet::liveCount(), livePackets_ + 1);
  // Closing the state gives back what it still owns.
  delete script_;
  // TearDown deletes script_ too, so it must be null by then. L dangles from here on, which rules
  // out run(), number() and collectAll().
  script_ = nullptr;
  EXPECT_EQ(Packet::liveCount(), livePackets_);
  EXPECT_EQ(TrackedObjects::liveReferences(), liveReferences_);
}

}  // namespace
