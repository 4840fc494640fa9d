// The packet manager without a connection: its list, flags, handlers and pktToluaStr.
#include <gtest/gtest.h>
#include <tolua++.h>

#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "KSCCTcpModule.h"
#include "NetworkTestSupport.h"
#include "Packet.h"
#include "PacketManager.h"
#include "engine/base/Log.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/ScriptHandlers.h"
#include "lua_pktToluaStr.h"

namespace {

using nettest::Bytes;
using nettest::serverPacket;

// Feeds raw packet bytes straight into the packet manager, takes them back with popPacket(), and
// judges the outcome by the packets, the recorded log, captured standard output and what Lua
// handlers noted down. The manager and Lua engine outlive a single test, so SetUp() and TearDown()
// both drain the list, and TearDown() clears the three handler slots while the engine is still
// active. handler() and calls() work as a pair: one stores a Lua function that writes to a global
// list, the other reads that list. PktToluaStr builds on the same fixture to call the Lua function
// pktToluaStr on parsed packets.
class PacketManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = PacketManager::sharedManager();
    while (Packet* p = manager->popPacket()) p->release();
    lua = engine::LuaEngine::defaultEngine();
    engine::LuaEngine::setActiveEngine(lua);
    L = lua->getLuaState();
  }
  void TearDown() override {
    manager->regDidconn(0);
    manager->regDisconn(0);
    manager->regFailConn(0);
    while (Packet* p = manager->popPacket()) p->release();
    engine::LuaEngine::setActiveEngine(nullptr);
  }

  // Stores a script function that appends its argument to the global list `calls_<tag>`.
  int handler(const std::string& tag) {
    // Running the chunk returns the recording function. The "or {}" keeps an existing list, so two
    // handlers made with the same tag append to the same one.
    std::string code = "calls_" + tag + " = calls_" + tag + " or {}\n" +
                       "return function(name) table.insert(calls_" + tag + ", name) end";
    EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    // The function is at the top of the stack here and is still there afterwards, so it must be
    // popped to keep the stack balanced.
    int id = lua->storeHandler(-1);
    lua_pop(L, 1);
    return id;
  }
  // Reads the list from index 1 up to the first nil. A tag that never had a handler gives an empty
  // result, since its global is not a table.
  std::vector<std::string> calls(const std::string& tag) {
    std::vector<std::string> out;
    lua_getglobal(L, ("calls_" + tag).c_str());
    if (lua_istable(L, -1)) {
      for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isnil(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        out.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
      }
    }
    lua_pop(L, 1);
    return out;
  }
  // Tells whether the id still refers to a kept Lua function, which is how the tests observe that
  // a handler was released.
  bool stored(int id) { return engine::script::ScriptHandlers::contains(L, id); }

  void insert(const Bytes& b) {
    manager->insertPacket(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
  }

  PacketManager* manager = nullptr;
  engine::LuaEngine* lua = nullptr;
  lua_State* L = nullptr;
  // As a fixture member it takes over the log before SetUp() and gives it back after TearDown().
  // While it does, log lines stay out of captured standard output.
  nettest::LogRecorder log;
};

// Runs first in this program: no redirect has happened in the process yet.
TEST_F(PacketManagerTest, NotConnectedBeforeTheFirstRedirectWhateverTheFlag) {
  // GoogleTest runs a suite's tests in definition order unless told to shuffle, so this test has
  // to stay the first one defined.
  manager->setConned(true);
  EXPECT_FALSE(manager->isConnected());
  manager->setConned(false);
  EXPECT_FALSE(manager->isConnected());
}

TEST_F(PacketManagerTest, SendBeforeRedirectBuildsAndDropsThePacketSilently) {
  manager->sendData(1, 2, 3, "body", 4);
  // An empty log rules out the build error line as well as the "begin Send" line.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PacketManagerTest, PacketThatCannotBeBuiltIsLoggedAndNotSent) {
  // Neither size can make a packet: 70000 is above 65535, the most a two-byte length can express,
  // and -5 is negative. The ids 321 and 322 tell the two error lines apart.
  std::vector<char> big(70000, 'x');
  manager->sendData(1, 321, 0, big.data(), 70000);
  manager->sendData(1, 322, 0, big.data(), -5);
  EXPECT_EQ(log.countContaining("pkt error id is 321"), 1);
  EXPECT_EQ(log.countContaining("pkt error id is 322"), 1);
  EXPECT_EQ(log.countContaining("begin Send"), 0);
}

TEST_F(PacketManagerTest, ListIsFirstInFirstOutAndCopiesTheBytes) {
  // The explicit length 3 keeps the zero byte and the "c"; built from the bare literal, the string
  // would end after "b".
  Bytes a = serverPacket(11, "a"), b = serverPacket(12, std::string("b\0c", 3));
  insert(a);
  insert(b);
  // Byte 7 is the low byte of the protocol id, so a manager that merely pointed at this buffer
  // would report 99 instead of 11.
  a[7] = 99;  // the manager keeps its own copy
  EXPECT_FALSE(manager->isEmpty());
  Packet* first = manager->popPacket();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getProtoId(), 11);
  // A count of 1 means popPacket() hands its reference to the caller, hence the release() after
  // each pop in these tests.
  EXPECT_EQ(first->getReferenceCount(), 1u);
  Packet* second = manager->popPacket();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getProtoId(), 12);
  EXPECT_EQ(second->getLuaTableData(), std::string("b\0c", 3));
  EXPECT_TRUE(manager->isEmpty());
  EXPECT_EQ(manager->popPacket(), nullptr);
  EXPECT_EQ(log.count("packagemanager pkt id is : 11"), 1);
  EXPECT_EQ(log.count("packagemanager pkt id is : 12"), 1);
  first->release();
  second->release();
}

// Packets inserted while an arrivals batch is open (the TCP module frames each chunk inside one)
// reach the list only when the outermost batch closes, behind what was there, in their order.
TEST_F(PacketManagerTest, ArrivalsBatchJoinsTheListInOrderWhenItCloses) {
  insert(serverPacket(1, ""));
  insert(serverPacket(2, ""));
  Packet* first = manager->popPacket();  // 2 now waits in what the last locked pop took over
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getProtoId(), 1);
  first->release();
  {
    // A batch lasts as long as its scope. Packets 3 and 4 are both held until the outer one ends,
    // although 4 was inserted in the inner one; packet 5 comes after that and queues behind them.
    PacketArrivals outer;
    insert(serverPacket(3, ""));
    {
      PacketArrivals inner;
      insert(serverPacket(4, ""));
    }
    Packet* during = manager->popPacket();  // only what had arrived before the batch
    ASSERT_NE(during, nullptr);
    EXPECT_EQ(during->getProtoId(), 2);
    during->release();
    EXPECT_TRUE(manager->isEmpty()) << "the inner batch's close must not publish the outer's";
  }
  EXPECT_FALSE(manager->isEmpty());
  insert(serverPacket(5, ""));
  std::vector<int> order;
  while (Packet* p = manager->popPacket()) {
    order.push_back(p->getProtoId());
    p->release();
  }
  EXPECT_EQ(order, (std::vector<int>{3, 4, 5}));
  EXPECT_TRUE(manager->isEmpty());
}

TEST_F(PacketManagerTest, PacketShorterThanItsHeaderIsLoggedAndDropped) {
  for (int size : {0, 2, 5, 11}) {
    Bytes b(static_cast<size_t>(size), 0);
    // The length field is made to agree with the real size, so the drop is due to the missing
    // header bytes and not to a mismatch. Size 0 has no length field to fill.
    if (size >= 2) b[1] = static_cast<uint8_t>(size);
    insert(b);
  }
  EXPECT_TRUE(manager->isEmpty());
  EXPECT_EQ(log.countContaining("shorter than the 12-byte header"), 4);
  insert(serverPacket(1, ""));  // exactly a header is a packet
  EXPECT_FALSE(manager->isEmpty());
}

TEST_F(PacketManagerTest, PacketCallbackPrintsTheHexBeforeQueueing) {
  Bytes p = serverPacket(0x0A0B, "hello");
  ::testing::internal::CaptureStdout();
  packet_callback(reinterpret_cast<char*>(p.data()), 17);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The 12-byte header plus 5 body bytes is 17, or 00 11; then come uid 7, the protocol id 0a 0b,
  // four zero bytes and "hello". Each byte is followed by a space, the last one too.
  EXPECT_EQ(out, "00 11 00 00 00 07 0a 0b 00 00 00 00 68 65 6c 6c 6f \n");
  Packet* got = manager->popPacket();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->getMsgData(), "hello");
  got->release();
}

// On standard output each packet's hex line comes before its log line, also when a batch gathers
// them (as the TCP module does for each batch of received bytes).
TEST_F(PacketManagerTest, BatchedHexAndLogLinesKeepTheirOrder) {
  Bytes first = serverPacket(0x0102, "");
  Bytes second = serverPacket(0x0A0B, "");
  // With an empty sink the log lines go to standard output, where their order relative to the hex
  // lines can be checked. The recorder's sink is put back below.
  auto previous = engine::setLogSink({});
  ::testing::internal::CaptureStdout();
  {
    // The inner scope closes the batch before the captured text is fetched, so that the gathered
    // output is part of it.
    engine::OutputBatch batch;
    packet_callback(reinterpret_cast<char*>(first.data()), 12);
    packet_callback(reinterpret_cast<char*>(second.data()), 12);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  engine::setLogSink(previous);
  // The log prints ids in decimal: 0x0102 is 258 and 0x0A0B is 2571.
  EXPECT_EQ(out,
            "00 0c 00 00 00 07 01 02 00 00 00 00 \n"
            "packagemanager pkt id is : 258\n"
            "00 0c 00 00 00 07 0a 0b 00 00 00 00 \n"
            "packagemanager pkt id is : 2571\n");
}

TEST_F(PacketManagerTest, PacketCallbackPrintsAtMostFiftyBytes) {
  // The packet is 112 bytes long, well over the limit.
  Bytes p = serverPacket(1, std::string(100, 'z'));
  ::testing::internal::CaptureStdout();
  packet_callback(reinterpret_cast<char*>(p.data()), static_cast<int>(p.size()));
  std::string out = ::testing::internal::GetCapturedStdout();
  // Fifty bytes at three characters each (two digits and a space) plus the newline make 151.
  EXPECT_EQ(out.size(), 50u * 3 + 1);
}

// Plain functions rather than pointers to members: UBSan's vptr check (GCC 12) flags calls
// through those made inside a test fixture.
struct HandlerCase {
  // Also serves as the tag of the Lua list, so each kind records separately.
  const char* name;
  void (*reg)(PacketManager*, int);
  void (*trigger)(PacketManager*);
  const char* logText;
  // The text the Lua handler is expected to receive as its argument.
  const char* notification;
};

const HandlerCase kHandlerCases[] = {
    {"Disconn", [](PacketManager* m, int h) { m->regDisconn(h); },
     [](PacketManager* m) { m->triggerDisConn(nullptr); }, "丢失网络连接",
     "KSCCTcpModuleNotificationDidDisConnect"},
    {"Didconn", [](PacketManager* m, int h) { m->regDidconn(h); },
     [](PacketManager* m) { m->triggerDidConn(nullptr); }, "连接成功",
     "KSCCTcpModuleNotificationDidConnect"},
    {"FailConn", [](PacketManager* m, int h) { m->regFailConn(h); },
     [](PacketManager* m) { m->triggerFailConn(nullptr); }, "连接失败",
     "KSCCTcpModuleNotificationDidFailConnection"},
};

TEST_F(PacketManagerTest, TriggerLogsAndCallsTheHandlerWithTheNotificationName) {
  for (const HandlerCase& c : kHandlerCases) {
    SCOPED_TRACE(c.name);
    log.clear();
    c.trigger(manager);  // no handler yet: only the log line
    int id = handler(c.name);
    c.reg(manager, id);
    c.trigger(manager);
    // One line from the trigger without a handler and one from the trigger with it.
    EXPECT_EQ(log.count(c.logText), 2);
    // A single entry, because the first trigger ran before the handler existed.
    EXPECT_EQ(calls(c.name), std::vector<std::string>{c.notification});
    c.reg(manager, 0);
  }
}

TEST_F(PacketManagerTest, ReplacingReleasesTheOldHandlerOnlyOfThatKind) {
  for (const HandlerCase& c : kHandlerCases) {
    SCOPED_TRACE(c.name);
    // A tag of its own keeps this list apart from the one the previous test fills under the plain
    // name, so the check for no calls below means something.
    const std::string tag = std::string(c.name) + "Replaced";
    int other = handler("other");
    int first = handler(tag);
    int second = handler(tag);
    // Each kind keeps a handler of another kind registered beside it.
    auto otherReg = &c == &kHandlerCases[0] ? kHandlerCases[1].reg : kHandlerCases[0].reg;
    // The first kind is paired with the second, and the others with the first, so the two handlers
    // never share a slot.
    otherReg(manager, other);
    c.reg(manager, first);
    c.reg(manager, second);
    EXPECT_FALSE(stored(first));
    EXPECT_TRUE(stored(second));
    EXPECT_TRUE(stored(other));
    // Registering 0 empties the slot and releases its function, leaving the other kind's handler
    // alone.
    c.reg(manager, 0);
    EXPECT_FALSE(stored(second));
    EXPECT_TRUE(stored(other));
    c.trigger(manager);
    EXPECT_TRUE(calls(tag).empty());
    otherReg(manager, 0);
  }
}

TEST_F(PacketManagerTest, NotificationsReachTheHandlersThroughTheNotificationCentre) {
  int id = handler("posted");
  manager->regFailConn(id);
  engine::NotificationCenter::getInstance()->postNotification(
      KSCCTcpModuleNotificationDidFailConnection, nullptr);
  EXPECT_EQ(calls("posted"),
            std::vector<std::string>{"KSCCTcpModuleNotificationDidFailConnection"});
  manager->init();  // a second init adds no second registration
  engine::NotificationCenter::getInstance()->postNotification(
      KSCCTcpModuleNotificationDidFailConnection, nullptr);
  // One call per post; a second registration would have made it three.
  EXPECT_EQ(calls("posted").size(), 2u);
}

// --- pktToluaStr --------------------------------------------------------------------------

class PktToluaStr : public PacketManagerTest {
 protected:
  // The base SetUp() must come first because it sets L, which both registrations use.
  void SetUp() override {
    PacketManagerTest::SetUp();
    tolua_usertype(L, "Packet");
    registerPktToluaStr(L);
  }
  // Calls pktToluaStr(packet); returns the string, or the error text prefixed with "error: ".
  std::string call(Packet* packet) {
    // Success leaves the result on the stack and failure leaves the error message, so exactly one
    // value is popped either way.
    lua_getglobal(L, "pktToluaStr");
    engine::script::pushTracked(L, packet, "Packet");
    if (lua_pcall(L, 1, 1, 0) != 0) {
      std::string e = std::string("error: ") + lua_tostring(L, -1);
      lua_pop(L, 1);
      return e;
    }
    // The length is asked for because a body may contain zero bytes. The text is copied before the
    // pop, after which Lua is free to collect the string.
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out(s, n);
    lua_pop(L, 1);
    return out;
  }
  // Builds a packet from a malloc'ed copy of the bytes. The caller owns the returned packet and
  // must release it.
  Packet* parsed(const Bytes& b) {
    char* block = static_cast<char*>(std::malloc(b.size()));
    std::memcpy(block, b.data(), b.size());
    return new Packet(block, static_cast<int>(b.size()));
  }
};

TEST_F(PktToluaStr, ReturnsTheBodyWithItsZeroBytes) {
  struct Case {
    Bytes bytes;
    std::string body;
  };
  Bytes longHead = serverPacket(1, "abcdef");
  // The packet really holds 12 + 6 = 18 bytes, so the body must stop at the end of the data and
  // come back whole.
  longHead[1] = 40;  // the header claims more than the packet holds
  Bytes shortHead = serverPacket(1, "abcdef");
  // A claimed length of 14 leaves 14 - 12 = 2 body bytes, hence "ab".
  shortHead[1] = 14;  // and less
  const std::vector<Case> cases = {
      {serverPacket(1, ""), ""},
      {serverPacket(1, std::string("a\0b\0", 4)), std::string("a\0b\0", 4)},
      {longHead, "abcdef"},
      {shortHead, "ab"},
  };
  for (const Case& c : cases) {
    Packet* p = parsed(c.bytes);
    EXPECT_EQ(call(p), c.body);
    p->release();
  }
}

TEST_F(PktToluaStr, RefusesAnythingButAPacket) {
  lua_getglobal(L, "pktToluaStr");
  lua_pushstring(L, "not a packet");
  ASSERT_NE(lua_pcall(L, 1, 1, 0), 0);
  // The error message has to name the function, so that a script author can see which call was
  // refused.
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("pktToluaStr"), std::string::npos);
  lua_pop(L, 1);
  lua_getglobal(L, "pktToluaStr");
  // A call with no argument at all must raise an error too.
  ASSERT_NE(lua_pcall(L, 0, 1, 0), 0);
  lua_pop(L, 1);
}

}  // namespace
