// Every bound function called with missing, nil, number and string arguments: each call either
// works or raises a script error; nothing crashes (run it under the sanitizers).
#include <cstdlib>
#include <string>

#include "ScriptTestSupport.h"
#include "engine/audio/MusicAndEffects.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"

namespace {

class BadScriptInputTest : public ScriptTest {
 protected:
  void SetUp() override {
    setenv("GAME_AUDIO_OUTPUT", "null", 1);
    ScriptTest::SetUp();
    std::string dir = std::string(GAME_BINARY_DIR) + "/script_bad_input/";
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    auto* files = engine::FileUtils::getInstance();
    files->setWritablePath(dir);
    savedPaths_ = files->getSearchPaths();
    engine::openExtraBindings(L);
  }
  void TearDown() override {
    engine::FileUtils::getInstance()->setSearchPaths(savedPaths_);
    engine::MusicAndEffects::end();
    engine::UserDefault::destroyInstance();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    ScriptTest::TearDown();
    unsetenv("GAME_AUDIO_OUTPUT");
  }
  std::vector<std::string> savedPaths_;
};

// retain is left out: references a script takes and never gives back keep objects alive past
// the test (release and autorelease without one are refused, so they take part).
const char* kScript = R"(
  local skip = {retain = true}
  -- Every arity from 0 to 4 with one kind of value, plus a few mixes.
  local kinds = {nil, 0, -1, 1e30, -1e30, 0/0, 2.5, '', 'x', '12', {}, {'a', 'b'}, true, false,
                 function() end, Point:new(1, 1), Rect:new(0, 0, 4, 4), Color4B:new(1, 1, 1, 1)}
  local argumentSets = {{0, 'x', nil, 1}, {'x', 0, 0, 0}, {0, 0, true}, {Point:new(0, 0), 1, 2}}
  for k = 1, 18 do
    for n = 0, 4 do
      local set = {}
      for i = 1, n do set[i] = kinds[k] end
      set.n = n
      argumentSets[#argumentSets + 1] = set
    end
  end
  local function instances()
    local d = Director:getInstance()
    local scene = Scene:create()
    d:runWithScene(scene)
    local node = Node:create() scene:addChild(node)
    return {
      Node = node, Scene = scene, Layer = Layer:create(), ColorLayer = ColorLayer:create(),
      Sprite = Sprite:create(), Label = Label:create('x', 'Helvetica', 12), Director = d,
      Scheduler = d:getScheduler(), NotificationCenter = NotificationCenter:getInstance(),
      FileUtils = FileUtils:getInstance(), UserDefault = UserDefault:getInstance(),
      SpriteFrameCache = SpriteFrameCache:getInstance(), TextureCache = TextureCache:getInstance(),
      MusicAndEffects = MusicAndEffects:getInstance(), String = String:create('s'),
      Point = Point:new(1, 2), Size = Size:new(1, 2), Rect = Rect:new(0, 0, 1, 1),
      Color3B = Color3B:new(1, 2, 3), Color4B = Color4B:new(1, 2, 3, 4),
      MoveTo = MoveTo:create(1, Point:new(0, 0)), MoveBy = MoveBy:create(1, Point:new(0, 0)),
      ScaleTo = ScaleTo:create(1, 2), FadeTo = FadeTo:create(1, 3), FadeIn = FadeIn:create(1),
      FadeOut = FadeOut:create(1), DelayTime = DelayTime:create(1),
      Sequence = Sequence:create(DelayTime:create(1)), RepeatForever = RepeatForever:create(DelayTime:create(1)),
      CallFunc = CallFunc:create(function() end), Animation = Animation:createWithFrameNames({'x'}, 1),
      SpriteFrame = nil, Texture2D = nil,
      Reachability = Reachability, Crypto = Crypto, Device = Device,
    }
  end
  calls, failures = 0, 0
  for round = 1, 2 do
    local objects = instances()
    for className, object in pairs(objects) do
      local class = _G[className]
      for name, f in pairs(class) do
        if type(name) == 'string' and type(f) == 'function' and name:sub(1, 1) ~= '.' and
           name:sub(1, 2) ~= '__' and not skip[name] then
          for _, args in ipairs(argumentSets) do
            for _, first in ipairs({object, class}) do
              calls = calls + 1
              local ok = pcall(f, first, unpack(args, 1, args.n or 4))
              if not ok then failures = failures + 1 end
            end
          end
        end
      end
    end
    Director:getInstance():mainLoop(0.1)
  end
)";

TEST_F(BadScriptInputTest, EveryBoundFunctionSurvivesBadArguments) {
  // The Director is reached through its C++ side for the frames in between.
  lua_getglobal(L, "Director");
  lua_pushliteral(L, "mainLoop");
  lua_pushcfunction(L, [](lua_State*) -> int {
    engine::Director::getInstance()->mainLoop(0.1f);
    return 0;
  });
  lua_rawset(L, -3);
  lua_pop(L, 1);
  run(kScript);
  int calls = std::stoi(eval("calls"));
  int failures = std::stoi(eval("failures"));
  EXPECT_GT(calls, 20000);
  // Both outcomes occur many times: the sets reach the native side and the checks.
  EXPECT_GT(failures, calls / 4);
  EXPECT_LT(failures, calls - 1000);
  // The engine still works afterwards.
  run("n = Node:create() n:setTag(3)");
  EXPECT_EQ(eval("n:getTag()"), "3");
}

}  // namespace
