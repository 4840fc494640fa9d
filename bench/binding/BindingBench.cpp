// What a script pays for the game's binding module, in the state the loading layer opens:
//
// - ns per call of pkt:getUid(), PacketManager:sharedManager():isEmpty() and
//   node:setScale(1.5) (node a CCSWFNode), against the floor (a bare lua_CFunction returning a
//   number, found through the same class table, as many per expression as bound calls) and
//   against the same field read (or written) in a plain Lua table; pkt:getUid() also against
//   the type() builtin called as a local (ratio_to_builtin; the goal is at most 1.5);
// - the receive path: 100000 packets from a loopback server popped through PacketManager with
//   header fields and body read, against the same stream read with LuaSocket and framed in Lua;
//   and LuaSocket against the floor of the native script (its eight calls per packet as bare C
//   calls, nothing received), the ratio no native receive path can pass with that script, and
//   against that floor with the two new values (a collected userdata, a 20-byte string) that
//   every receive path hands the script per packet.
//
// - resident memory over a million packets popped and a million made by the script.
//
// The ratios are counters: ratio_to_floor, ratio_to_table, ratio_to_builtin, native_vs_luasocket,
// floor_vs_luasocket, values_floor_vs_luasocket.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "CCGameSWF/CCSWFNode.h"
#include "KSCCTcpModule.h"
#include "Packet.h"
#include "PacketManager.h"
#include "bench/support/LoopbackSender.h"
#include "bench/support/StdoutToDevNull.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/render/GLView.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaEngine.h"
#include "sources/GameScripting.h"

namespace {

constexpr int kCalls = 20000;
constexpr int kPackets = 100000;
constexpr float kFrameTime = 1.0f / 60;

// The loops each benchmark times, and the two ways of receiving the packet stream.
const char* const kScript = R"lua(
local pkt = Packet:create(7, 8, 2, "hello", 5)
local plain = {uid = 7, scale = 1}
managerTable = {empty = true}

function callGetUid(n) local p, v = pkt for i = 1, n do v = p:getUid() end return v end
function bareOnPacket(n) local p, v = pkt for i = 1, n do v = p:bareNumber() end return v end
function readUid(n) local t, v = plain for i = 1, n do v = t.uid end return v end
-- The cheapest builtin call there is: a C function in a local, one argument, one result.
function callType(n) local p, v, type = pkt, nil, type for i = 1, n do v = type(p) end return 0 end

function callIsEmpty(n)
  local v for i = 1, n do v = PacketManager:sharedManager():isEmpty() end return v
end
function bareChain(n)
  local v for i = 1, n do v = PacketManager:bareManager():bareNumber() end return v
end
function readEmpty(n) local v for i = 1, n do v = managerTable.empty end return v end

function callSetScale(n) local s = node for i = 1, n do s:setScale(1.5) end return 0 end
function bareOnNode(n) local s = node for i = 1, n do s:bareNumber(1.5) end return 0 end
function writeScale(n) local t = plain for i = 1, n do t.scale = 1.5 end return 0 end

local manager = PacketManager:sharedManager()
function connect(port) manager:redirect("127.0.0.1", port) return 0 end

-- Everything that has arrived: header fields and body of each packet.
function drainPackets()
  local count, sum = 0, 0
  while not manager:isEmpty() do
    local p = manager:popPacket()
    local uid, protoId = p:getUid(), p:getProtoId()
    local routerId, connId, map = p:getRouterId(), p:getConnId(), p:getMap()
    local body = pktToluaStr(p)
    count = count + 1
    sum = sum + uid + protoId + routerId + connId + map + #body
  end
  return count, sum
end

-- The cheapest a script of drainPackets' shape can be: the same eight calls per packet made as
-- bare C calls on one packet made beforehand (no queue, no new values, nothing to collect).
function drainFloor(total)
  local count, sum, p, m = 0, 0, pkt, manager
  for i = 1, total do
    local notEmpty, popped = m:bareNumber(), m:bareNumber()
    local uid, protoId = p:bareNumber(), p:bareNumber()
    local routerId, connId, map = p:bareNumber(), p:bareNumber(), p:bareNumber()
    local body = bareBody(p)
    count = count + 1
    sum = sum + uid + protoId + routerId + connId + map + #body
  end
  return count, sum
end

-- The same floor, but each packet also gives the script what every receive path must hand it: a
-- new value with a collector (the packet) and a new 20-byte string (its body).
function drainFloorValues(total)
  local count, sum, p, m = 0, 0, pkt, manager
  for i = 1, total do
    local notEmpty, popped = m:bareNumber(), bareValue()
    local uid, protoId = p:bareNumber(), p:bareNumber()
    local routerId, connId, map = p:bareNumber(), p:bareNumber(), p:bareNumber()
    local body = bareFreshBody(p)
    count = count + 1
    sum = sum + uid + protoId + routerId + connId + map + #body
  end
  return count, sum
end

function makePackets(n) for i = 1, n do Packet:create(i, 2, 3, "made", 4):getUid() end return n end
function collect() collectgarbage("collect") return 0 end

-- The same stream as a script author would read it without the module.
local socket = require "socket"
function readWithLuaSocket(port, total)
  local client = assert(socket.connect("127.0.0.1", port))
  client:settimeout(10)
  local count, sum = 0, 0
  while count < total do
    local head = assert(client:receive(2))
    local length = head:byte(1) * 256 + head:byte(2)
    local rest = assert(client:receive(length - 2))
    local u1, u2, u3, u4, p1, p2, routerId, connId, map = rest:byte(1, 9)
    local uid = ((u1 * 256 + u2) * 256 + u3) * 256 + u4
    local protoId = p1 * 256 + p2
    if routerId > 127 then routerId = routerId - 256 end
    if connId > 127 then connId = connId - 256 end
    map = map % 16
    local body = rest:sub(11)
    count = count + 1
    sum = sum + uid + protoId + routerId + connId + map + #body
  end
  client:close()
  return count, sum
end
)lua";

int bareNumber(lua_State* L) {
  lua_pushnumber(L, 42);
  return 1;
}

// Returns a 20-byte string made once (the floor's stand-in for reading a packet's body).
int bareBody(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return 1;
}

// The values floor's packet: a new userdata of a tracked reference's size whose metatable
// (upvalue 1) has a collector that does nothing.
int bareCollect(lua_State*) { return 0; }
int bareValue(lua_State* L) {
  lua_newuserdata(L, 48);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setmetatable(L, -2);
  return 1;
}
// The values floor's body: a new 20-byte string each call, as every received body is.
int bareFreshBody(lua_State* L) {
  static unsigned calls = 0;
  char body[21] = "twenty bytes of body";
  ++calls;
  std::memcpy(body, &calls, sizeof calls);
  lua_pushlstring(L, body, 20);
  return 1;
}

// Returns its upvalue: the manager's script value, pushed once beforehand.
int bareManager(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  return 1;
}

// Puts a bare C function into a class table (rawset: the class tables' __newindex is theirs),
// with the value on top of the stack as its one upvalue when `upvalues` is 1.
void addToClass(lua_State* L, const char* className, const char* name, lua_CFunction function,
                int upvalues = 0) {
  lua_pushcclosure(L, function, upvalues);
  luaL_getmetatable(L, className);
  lua_pushstring(L, name);
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 2);
}

// The headless view, director and script engine as the script runner sets them up, the game's
// scripting opened, and the bench script loaded. Made once for the whole run.
class ScriptWorld {
 public:
  bool init(std::string& error) {
    setenv("ALSOFT_DRIVERS", "null", 0);  // the SWF player's sound output needs no sound card
    quiet_ = engine::silenceLog();
    view_ = engine::GLView::create();
    if (!view_) return fail(error, "no headless GL context");
    director()->setFrameSize(640, 1110);
    director()->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
    director()->setFrameRenderer(view_.get());
    director()->runWithScene(engine::Scene::create());
    director()->mainLoop(0);

    script_ = engine::LuaEngine::defaultEngine();
    openGameScripting(script_);
    L_ = script_->getLuaState();
    node_ = CCSWFNode::create(BENCH_MOVIE);
    if (!node_) return fail(error, "the bench movie did not load");
    node_->retain();
    script_->pushObject(node_, "CCSWFNode");
    lua_setglobal(L_, "node");
    addToClass(L_, "Packet", "bareNumber", bareNumber);
    addToClass(L_, "PacketManager", "bareNumber", bareNumber);
    script_->pushObject(PacketManager::sharedManager(), "PacketManager");
    addToClass(L_, "PacketManager", "bareManager", bareManager, 1);
    addToClass(L_, "CCSWFNode", "bareNumber", bareNumber);
    lua_pushstring(L_, "twenty bytes of body");
    lua_pushcclosure(L_, bareBody, 1);
    lua_setglobal(L_, "bareBody");
    lua_newtable(L_);
    lua_pushcfunction(L_, bareCollect);
    lua_setfield(L_, -2, "__gc");
    lua_pushcclosure(L_, bareValue, 1);
    lua_setglobal(L_, "bareValue");
    lua_pushcfunction(L_, bareFreshBody);
    lua_setglobal(L_, "bareFreshBody");
    if (luaL_dostring(L_, kScript) != 0) return fail(error, lua_tostring(L_, -1));
    return true;
  }

  ~ScriptWorld() {
    if (node_) node_->release();
    engine::Director::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    view_.reset();
    engine::setLogSink(quiet_);
  }

  // Calls the global `function` with numeric arguments; its (up to two) numeric results go to
  // `results`. False with the script's message on an error.
  bool call(const char* function, double a, double b, double results[2], std::string& error) {
    lua_getglobal(L_, function);
    lua_pushnumber(L_, a);
    lua_pushnumber(L_, b);
    if (lua_pcall(L_, 2, 2, 0) != 0) {
      error = lua_tostring(L_, -1);
      lua_pop(L_, 1);
      return false;
    }
    results[0] = lua_tonumber(L_, -2);
    results[1] = lua_tonumber(L_, -1);
    lua_pop(L_, 2);
    return true;
  }

  engine::Director* director() { return engine::Director::getInstance(); }

 private:
  static bool fail(std::string& error, const char* message) {
    error = message ? message : "unknown error";
    return false;
  }

  engine::LogSink quiet_;
  std::unique_ptr<engine::GLView> view_;
  engine::LuaEngine* script_ = nullptr;
  lua_State* L_ = nullptr;
  CCSWFNode* node_ = nullptr;
};

std::unique_ptr<ScriptWorld> g_world;
std::string g_worldError;

ScriptWorld* world() {
  if (!g_world && g_worldError.empty()) {
    auto made = std::make_unique<ScriptWorld>();
    if (made->init(g_worldError)) g_world = std::move(made);
  }
  return g_world.get();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds one run of the Lua loop `function` over kCalls calls takes.
double timeLoop(ScriptWorld& w, const char* function, std::string& error) {
  double results[2];
  const auto start = std::chrono::steady_clock::now();
  if (!w.call(function, kCalls, 0, results, error)) return -1;
  return secondsSince(start);
}

// Each iteration times the bound loop, its floor, its plain-table loop and (when given) the
// builtin loop once, side by side.
void callBench(benchmark::State& state, const char* bound, const char* floor, const char* table,
               const char* builtin = nullptr) {
  ScriptWorld* w = world();
  if (!w) {
    state.SkipWithError(g_worldError.c_str());
    return;
  }
  double boundSeconds = 0, floorSeconds = 0, tableSeconds = 0, builtinSeconds = 0;
  std::string error;
  for (auto _ : state) {
    const double b = timeLoop(*w, bound, error), f = timeLoop(*w, floor, error),
                 t = timeLoop(*w, table, error), u = builtin ? timeLoop(*w, builtin, error) : 0;
    if (b < 0 || f < 0 || t < 0 || u < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    boundSeconds += b;
    floorSeconds += f;
    tableSeconds += t;
    builtinSeconds += u;
  }
  const double calls = static_cast<double>(state.iterations()) * kCalls;
  state.counters["ns_per_call"] = boundSeconds / calls * 1e9;
  state.counters["floor_ns"] = floorSeconds / calls * 1e9;
  state.counters["table_ns"] = tableSeconds / calls * 1e9;
  state.counters["ratio_to_floor"] = boundSeconds / floorSeconds;
  state.counters["ratio_to_table"] = boundSeconds / tableSeconds;
  if (builtin) {
    state.counters["builtin_ns"] = builtinSeconds / calls * 1e9;
    state.counters["ratio_to_builtin"] = boundSeconds / builtinSeconds;
  }
}

void BM_PacketGetUid(benchmark::State& state) {
  callBench(state, "callGetUid", "bareOnPacket", "readUid", "callType");
}
// Two calls per expression, so the floor is two bare calls reached the same way: one on the
// class table that returns the manager, one on the manager.
void BM_SharedManagerIsEmpty(benchmark::State& state) {
  callBench(state, "callIsEmpty", "bareChain", "readEmpty");
}
void BM_SwfNodeSetScale(benchmark::State& state) {
  callBench(state, "callSetScale", "bareOnNode", "writeScale");
}
BENCHMARK(BM_PacketGetUid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedManagerIsEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwfNodeSetScale)->Unit(benchmark::kMillisecond);

using bench_support::StdoutToDevNull;

struct Received {
  double count = 0, sum = 0;
  long frames = 0;
  double scriptSeconds = 0;  // in drainPackets
};

bool connectionEnded() {
  const int s = KSCCTcpModule::getInstance()->getState();
  return s == KSCCTcpModule::kDisconnected || s == KSCCTcpModule::kConnectFailed;
}

// Frames as fast as possible until the script has drained every packet; then the connection is
// closed and its end awaited, so the next run starts from a closed module.
bool receiveNative(ScriptWorld& w, int port, Received& got, std::string& error) {
  StdoutToDevNull quiet;
  double results[2];
  if (!w.call("connect", port, 0, results, error)) return false;
  const auto start = std::chrono::steady_clock::now();
  while (got.count < kPackets) {
    w.director()->mainLoop(kFrameTime);
    ++got.frames;
    const auto drainStart = std::chrono::steady_clock::now();
    if (!w.call("drainPackets", 0, 0, results, error)) return false;
    got.scriptSeconds += secondsSince(drainStart);
    got.count += results[0];
    got.sum += results[1];
    if (got.count < kPackets && (connectionEnded() || secondsSince(start) > 60)) {
      error = "the connection ended before every packet arrived";
      return false;
    }
  }
  PacketManager::sharedManager()->closeSocket();
  for (int i = 0; i < 1000 && !connectionEnded(); ++i) w.director()->mainLoop(kFrameTime);
  return true;
}

// uid + protoId + routerId + connId + map + body length over the stream LoopbackSender sends.
double expectedSum() {
  double sum = 0;
  for (int i = 0; i < kPackets; ++i) sum += i + (1000 + i % 100) + 1 + 2 + 3 + 20;
  return sum;
}

void BM_ReceiveNativeVsLuaSocket(benchmark::State& state) {
  ScriptWorld* w = world();
  if (!w) {
    state.SkipWithError(g_worldError.c_str());
    return;
  }
  const double expected = expectedSum();
  double nativeSeconds = 0, socketSeconds = 0, floorSeconds = 0, floorValuesSeconds = 0;
  long frames = 0;
  double scriptSeconds = 0;
  std::string error;
  for (auto _ : state) {
    Received native, lua;
    {
      bench::LoopbackSender server(kPackets);
      const auto start = std::chrono::steady_clock::now();
      if (!receiveNative(*w, server.port(), native, error)) break;
      nativeSeconds += secondsSince(start);
      frames += native.frames;
      scriptSeconds += native.scriptSeconds;
    }
    {
      bench::LoopbackSender server(kPackets);
      double results[2];
      const auto start = std::chrono::steady_clock::now();
      if (!w->call("readWithLuaSocket", server.port(), kPackets, results, error)) break;
      socketSeconds += secondsSince(start);
      lua = {results[0], results[1]};
    }
    {
      double results[2];
      const auto start = std::chrono::steady_clock::now();
      if (!w->call("drainFloor", kPackets, 0, results, error)) break;
      floorSeconds += secondsSince(start);
      const auto valuesStart = std::chrono::steady_clock::now();
      if (!w->call("drainFloorValues", kPackets, 0, results, error)) break;
      floorValuesSeconds += secondsSince(valuesStart);
    }
    if (native.count != kPackets || native.sum != expected || lua.count != kPackets ||
        lua.sum != expected) {
      error = "a path read different packets than were sent";
      break;
    }
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double packets = static_cast<double>(state.iterations()) * kPackets;
  state.counters["native_packets_per_s"] = packets / nativeSeconds;
  state.counters["luasocket_packets_per_s"] = packets / socketSeconds;
  state.counters["native_vs_luasocket"] = socketSeconds / nativeSeconds;
  // What no native side can pass with this script: LuaSocket against the script's own floor.
  state.counters["floor_vs_luasocket"] = socketSeconds / floorSeconds;
  // The same with the two new values per packet that any receive path gives the script.
  state.counters["values_floor_vs_luasocket"] = socketSeconds / floorValuesSeconds;
  state.counters["native_script_share"] = scriptSeconds / nativeSeconds;
  state.counters["native_frames_per_run"] =
      static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReceiveNativeVsLuaSocket)->Unit(benchmark::kMillisecond)->Iterations(3);

// Where the native path's time goes without the socket and the frames: the same packets, a read's
// worth (128) at a time, put into the manager's queue by the packet callback (hex line and all)
// and drained by the script.
void BM_ReceiveParts(benchmark::State& state) {
  ScriptWorld* w = world();
  if (!w) {
    state.SkipWithError(g_worldError.c_str());
    return;
  }
  const std::vector<uint8_t> stream = bench::LoopbackSender::packetStream(kPackets);
  constexpr size_t kPerRead = 4096 / bench::LoopbackSender::kPacketLen;
  double insertSeconds = 0, drainSeconds = 0;
  std::string error;
  for (auto _ : state) {
    double count = 0, sum = 0;
    for (size_t first = 0; first < static_cast<size_t>(kPackets); first += kPerRead) {
      const size_t last = std::min(first + kPerRead, static_cast<size_t>(kPackets));
      {
        StdoutToDevNull quiet;
        const auto start = std::chrono::steady_clock::now();
        {
          // As the TCP module's dispatcher frames a read: lines written out and packets queued
          // when these close, inside the timed part.
          engine::OutputBatch lines;
          PacketArrivals arrivals;
          for (size_t i = first; i < last; ++i)
            packet_callback(reinterpret_cast<char*>(const_cast<uint8_t*>(stream.data())) +
                                i * bench::LoopbackSender::kPacketLen,
                            static_cast<int>(bench::LoopbackSender::kPacketLen));
        }
        insertSeconds += secondsSince(start);
      }
      double results[2];
      const auto start = std::chrono::steady_clock::now();
      if (!w->call("drainPackets", 0, 0, results, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      drainSeconds += secondsSince(start);
      count += results[0];
      sum += results[1];
    }
    if (count != kPackets || sum != expectedSum()) {
      state.SkipWithError("the script read different packets than were queued");
      return;
    }
  }
  const double packets = static_cast<double>(state.iterations()) * kPackets;
  state.counters["callback_ns_per_packet"] = insertSeconds / packets * 1e9;
  state.counters["script_ns_per_packet"] = drainSeconds / packets * 1e9;
}
BENCHMARK(BM_ReceiveParts)->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident memory over a million packets popped and a million made by the script, each dropped
// after use: rss_growth_mb (after a full collection) and the packets still alive should stay near
// 0.
long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_PacketMemoryOverAMillion(benchmark::State& state) {
  ScriptWorld* w = world();
  if (!w) {
    state.SkipWithError(g_worldError.c_str());
    return;
  }
  const std::vector<uint8_t> stream = bench::LoopbackSender::packetStream(1000);
  std::string error;
  double results[2];
  for (auto _ : state) {
    // Warm up once so that the allocator's and Lua's working sets are there before measuring.
    for (int pass = 0; pass < 2; ++pass) {
      const long before = residentKiB();
      const long packetsBefore = Packet::liveCount();
      for (int batch = 0; batch < 1000; ++batch) {
        for (size_t o = 0; o < stream.size(); o += bench::LoopbackSender::kPacketLen)
          PacketManager::sharedManager()->insertPacket(
              reinterpret_cast<const char*>(stream.data() + o),
              static_cast<int>(bench::LoopbackSender::kPacketLen));
        if (!w->call("drainPackets", 0, 0, results, error) ||
            !w->call("makePackets", 1000, 0, results, error)) {
          state.SkipWithError(error.c_str());
          return;
        }
      }
      w->call("collect", 0, 0, results, error);
      state.counters["rss_growth_mb"] = static_cast<double>(residentKiB() - before) / 1024.0;
      state.counters["packets_left"] = static_cast<double>(Packet::liveCount() - packetsBefore);
    }
  }
}
BENCHMARK(BM_PacketMemoryOverAMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_world.reset();  // before the engine's own statics go
  return 0;
}
