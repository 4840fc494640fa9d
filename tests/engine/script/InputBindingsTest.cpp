// Tests touch and back-key handlers set from scripts, and the hit-test functions scripts call.
#include "ScriptTestSupport.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Scene.h"
#include "engine/script/ScriptHandlers.h"

namespace {

using engine::InputRouter;
using engine::Point;

// Plays touches and back-key presses into the router from C++ and compares what the Lua handlers
// heard. SetUp builds two overlapping boxes in script; their touch handlers append a line to the
// global table seen and claim a finger by returning true from the "began" phase. The helper seen()
// joins that table into one string, so a single comparison covers the order, the finger ids and
// the coordinates. The last case closes the script state under a live scene, to show what the
// router does with handlers that outlast their state.
class InputBindingsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    engine::Director* director = engine::Director::getInstance();
    director->setFrameSize(640, 1110);
    director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
    // Two 100 x 100 boxes: "low" at the origin, "high" over its right half (drawn later).
    run(R"(
      seen = {}
      scene = Scene:create()
      local function box(name, x)
        local n = Node:create()
        n:setContentSize(Size:new(100, 100))
        n:setPosition(x, 0)
        n:registerTouchHandler(function(phase, id, px, py)
          seen[#seen + 1] = string.format("%s:%s %d %d,%d", name, phase, id, px, py)
          if phase == "began" then return n:containsWorldPoint(px, py) end
        end)
        scene:addChild(n)
        return n
      end
      low = box("low", 0)
      high = box("high", 50)
      Director:getInstance():runWithScene(scene)
    )");
    director->mainLoop(1.0f / 60);
  }
  std::string seen() { return eval("table.concat(seen, ' | ')"); }
};

// The boxes span x 0..100 and 50..150. Finger 1 at x 20 is offered to high first, which logs it
// but returns nothing, and then to low, which takes it. Finger 2 at x 120 is taken by high, so low
// does not hear of it.
TEST_F(InputBindingsTest, HandlersHearEveryPhaseOfTheFingersTheyTake) {
  InputRouter& router = InputRouter::shared();
  router.touchBegan(1, Point(20, 30));   // only on low: high declines
  router.touchBegan(2, Point(120, 40));  // on high
  router.touchMoved(1, Point(25, 35));
  router.touchEnded(2, Point(130, 45));
  // Finger 2 has already ended, so this reaches finger 1 alone, at its last position 25,35.
  router.cancelAllTouches();
  EXPECT_EQ(seen(),
            "high:began 1 20,30 | low:began 1 20,30 | high:began 2 120,40 | low:moved 1 25,35 | "
            "high:ended 2 130,45 | low:cancelled 1 25,35");
}

TEST_F(InputBindingsTest, ReplacingOrRemovingAHandlerFreesItAndSilencesTheNode) {
  // box() stores one handler per call and high is built last, so the newest id is the one high
  // holds.
  const int before = engine::script::ScriptHandlers::lastId();
  run("high:registerTouchHandler(function() seen[#seen + 1] = 'second' return true end)");
  EXPECT_FALSE(engine::script::ScriptHandlers::contains(L, before));  // high's first handler
  InputRouter::shared().touchBegan(1, Point(60, 10));
  // Finger 1 is still down and owned by high here. Its end must go unheard, and finger 2 at x 60,
  // inside both boxes, must find no handler in either.
  run("high:unregisterTouchHandler() low:unregisterTouchHandler()");
  InputRouter::shared().touchEnded(1, Point(60, 10));
  InputRouter::shared().touchBegan(2, Point(60, 10));
  EXPECT_EQ(seen(), "second");
  EXPECT_FALSE(
      engine::script::ScriptHandlers::contains(L, engine::script::ScriptHandlers::lastId()));
}

TEST_F(InputBindingsTest, BackKeyReachesTheTopmostHandlerThatTakesIt) {
  run(R"(
    low:registerBackKeyHandler(function() seen[#seen + 1] = "low" return true end)
    high:registerBackKeyHandler(function() seen[#seen + 1] = "high" end)  -- passes it on
  )");
  // high logs the press but returns nothing, so it goes on to low, which takes it. Once low has no
  // handler, the second press is logged by high and reported as not taken.
  EXPECT_TRUE(InputRouter::shared().backKey());
  run("low:unregisterBackKeyHandler()");
  EXPECT_FALSE(InputRouter::shared().backKey());
  EXPECT_EQ(seen(), "high | low | high");
}

TEST_F(InputBindingsTest, HitTestFunctionsAndArgumentChecks) {
  run("high:setScale(2)");  // anchor (0, 0): spans 50..250 x 0..200
  EXPECT_EQ(eval("high:containsWorldPoint(Point:new(249, 199))"), "true");
  EXPECT_EQ(eval("high:containsWorldPoint(251, 10)"), "false");
  EXPECT_EQ(eval("high:worldBoundingBox():getMaxX()"), "250");
  // The scale is undone after the position: (150 - 50) / 2 = 50.
  EXPECT_EQ(eval("high:convertToNodeSpace(Point:new(150, 100)).x"), "50");
  EXPECT_NE(errorOf("low:registerTouchHandler(nil)").find("'value' expected"), std::string::npos);
  EXPECT_NE(errorOf("low:registerBackKeyHandler({})").find("'[not function]' expected"),
            std::string::npos);
}

TEST_F(InputBindingsTest, AHandlerOfAClosedScriptStateTakesNothing) {
  // What a script reload leaves behind: nodes whose handlers belong to a state that is gone.
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  // This reference keeps the nodes alive while their state closes, so that the touch below still
  // meets them.
  scene->retain();
  engine::LuaEngine::destroyDefaultEngine();
  InputRouter::shared().touchBegan(1, Point(20, 30));
  EXPECT_EQ(InputRouter::shared().touchOwner(1), nullptr);
  EXPECT_FALSE(InputRouter::shared().backKey());
  scene->release();
  // engine_ and L both refer to the closed state by now, so both have to be fetched again.
  engine_ = engine::LuaEngine::defaultEngine();  // for TearDown
  L = engine_->getLuaState();
}

}  // namespace
