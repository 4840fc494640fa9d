// The sample game's pure-Lua modules, run in the engine's own Lua state with its cjson.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/LuaEngine.h"

namespace {

// Checks written in Lua run inside the engine's own state, and their outcome comes back to C++ as
// a string. Each test hands one chunk to run(), which catches a failed assert with pcall, stores
// its message in the global __err and compares that with the empty string. SetUp fetches the
// default engine and TearDown destroys it, so the tests share no Lua globals or loaded modules.
// Log lines collect in lines_ meanwhile, to explain a chunk that did not run at all.
class ScriptModules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink goes in before the engine is fetched, so that anything logged while it starts is
    // kept too.
    previous_ = engine::setLogSink([this](const std::string& l) { lines_.push_back(l); });
    engine_ = engine::LuaEngine::defaultEngine();
    engine::openExtensionModules(engine_->getLuaState());
    engine_->addSearchPath(GAME_SOURCE_DIR "/game/scripts");
  }
  // The sink captures this fixture, so the previous one has to be back before the fixture is gone.
  // It is swapped last, which keeps lines logged during the engine's teardown in lines_.
  void TearDown() override {
    engine::LuaEngine::destroyDefaultEngine();
    engine::AutoreleasePool::instance().clear();
    engine::setLogSink(previous_);
  }
  // Runs Lua that raises an error when a check fails.
  void run(const std::string& code) {
    // The line break before "end" keeps a Lua comment on the chunk's last line from swallowing it.
    // The empty string counts as true in Lua, so "ok and '' or ..." yields '' on success, and
    // tostring also copes with an error value that is a table.
    std::string wrapped =
        "local ok, e = pcall(function() " + code + "\nend) __err = ok and '' or tostring(e)";
    ASSERT_EQ(engine_->runString(wrapped), 0) << code << "\n" << log();
    lua_State* L = engine_->getLuaState();
    lua_getglobal(L, "__err");
    // The text is copied before the pop, since Lua guarantees the pointer only while the value is
    // on the stack. An unset __err shows as "<no result>" and fails the check.
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<no result>";
    lua_pop(L, 1);
    EXPECT_EQ(error, "") << code;
  }
  std::string log() const {
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
  }

  engine::LuaEngine* engine_ = nullptr;

 private:
  std::vector<std::string> lines_;
  engine::LogSink previous_;
};

TEST_F(ScriptModules, ProtocolDecodesOnlyJsonObjects) {
  // "3", "text" and null are valid JSON but not objects, so parsing alone would let them through;
  // decode has to return nil and a reason. The numeric userId 5 must leave loginBody as the string
  // "5".
  run(R"(
    local p = require("protocol")
    assert(p.LOGIN == 1001 and p.BATTLE_TURN == 2001 and p.ECHO == 9000 and p.GAME_PORT == 18021)
    local v = p.decode('{"result":0,"uid":10001}')
    assert(v.result == 0 and v.uid == 10001)
    for _, bad in ipairs({"", "{oops", "3", '"text"', "\0\1", "null"}) do
      local value, why = p.decode(bad)
      assert(value == nil and type(why) == "string", bad)
    end
    assert(p.decode(nil) == nil)
    local body = require("cjson").decode(p.loginBody({token = "t", userId = 5, userName = "玩家"}))
    assert(body.token == "t" and body.userId == "5" and body.userName == "玩家")
  )");
}

TEST_F(ScriptModules, ProtocolChecksHeroesAndTurnsFromTheServer) {
  // Camps count from 0 in the result but from 1 in the Lua list, so hero 4 of the second list gets
  // camp 1. The result is keyed by hero id, which is why an id may not appear in both camps.
  // checkTurn returns the very table it was given when it accepts a turn.
  run(R"(
    local p = require("protocol")
    local start = {battle = 1, camps = {
      {{id = 1, pos = 0, hp = 100, movie = "res/graphics/swf/hero_a.swf", name = "Aldric"},
       {id = 2, pos = 1, hp = 100, movie = "res/graphics/swf/hero_a.swf", name = "a\nb"}},
      {{id = 4, pos = 0, hp = 100, movie = "res/graphics/swf/hero_b.swf", name = {}}}}}
    local heroes = assert(p.heroesOf(start))
    assert(heroes[1].camp == 0 and heroes[4].camp == 1 and heroes[2].pos == 1)
    -- Names go on the HUD: a control character or a non-string gives the fallback.
    assert(heroes[1].name == "Aldric" and heroes[2].name == "hero 2" and heroes[4].name == "hero 4")
    assert(not p.isHeroName(string.rep("x", 33)) and p.isHeroName("玩家"))
    local good = {attacker = 1, target = 4, kind = 1, hp = 70, skill = "res/graphics/swf/skill_fire.swf"}
    assert(p.checkTurn(good, heroes) == good)
    local bad = {
      {attacker = 1, target = 2, kind = 0, hp = 1},       -- same camp
      {attacker = 1, target = 9, kind = 0, hp = 1},       -- unknown hero
      {attacker = 1, target = 4, kind = 3, hp = 1},       -- kind out of range
      {attacker = 1, target = 4, kind = 0.5, hp = 1},
      {attacker = 1, target = 4, kind = 0, hp = -1},
      {attacker = 1, target = 4, kind = 1, hp = 1, skill = "../../etc/passwd"},
      {attacker = 1, target = 4, kind = 1, hp = 1, skill = "/abs/x.swf"},
      "not a table",
    }
    for i, turn in ipairs(bad) do
      assert(p.checkTurn(turn, heroes) == nil, "bad turn " .. i .. " accepted")
    end
    local badStarts = {
      {},
      {camps = {{}}},
      {camps = {{{id = 1, pos = 0, movie = "res/graphics/swf/../x.swf"}}, {}}},
      {camps = {{{id = 1, pos = 5, movie = "res/graphics/swf/hero_a.swf"}}, {}}},
      {camps = {{{id = 1, pos = 0, movie = "res/graphics/swf/hero_a.swf"}},
                {{id = 1, pos = 0, movie = "res/graphics/swf/hero_b.swf"}}}},  -- id twice
    }
    for i, s in ipairs(badStarts) do
      assert(p.heroesOf(s) == nil, "bad start " .. i .. " accepted")
    end
  )");
}

TEST_F(ScriptModules, BattlePlanMirrorsTheCampsAndStopsShortOfTheTarget) {
  // Mirrored homes add up to the width: x0 + x1 = 640. The strike point lies 70 units before the
  // target on the attacker's side, 400 - 70 = 330 for camp 0 and 200 + 70 = 270 for camp 1. The
  // run from (0, 0) to (300, 400) is 500 units long and takes 5 s, so 100 units a second.
  run(R"(
    local plan = require("battle_plan")
    local w, h = 640, 1138
    for pos = 0, 2 do
      local x0, y0 = plan.homePosition(0, pos, w, h)
      local x1, y1 = plan.homePosition(1, pos, w, h)
      assert(math.abs((x0 + x1) - w) < 1e-6 and y0 == y1)
      assert(x0 > 0 and x0 < w / 2 and y0 > 0 and y0 < h)
    end
    local fx, fy = plan.homePosition(0, 0, w, h)
    local bx, by = plan.homePosition(0, 2, w, h)
    assert(fx > bx and fy < by and plan.zOrder(fy, h) > plan.zOrder(by, h))
    local sx, sy = plan.strikePoint(0, 400, 300)
    assert(sx == 330 and sy == 300)
    sx = plan.strikePoint(1, 200, 300)
    assert(sx == 270)
    assert(math.abs(plan.runSeconds(0, 0, 300, 400) - 5) < 1e-9)
  )");
}

}  // namespace
