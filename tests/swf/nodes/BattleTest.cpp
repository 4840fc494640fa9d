// Battle pieces and battle heroes over fixed-dt frames.
#include <sys/stat.h>

#include <fstream>

#include "engine/core/FileUtils.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "sources/Battle.h"
#include "sources/BattleHero.h"
#include "tests/swf/nodes/SwfNodeTestSupport.h"

using swf_node_test::movie;
using swf_node_test::NodeSceneTest;

namespace {

// Nothing is returned: a source that cannot be read shows up only as an empty destination, because
// the output file is created either way.
void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

class BattleTest : public NodeSceneTest {
 protected:
  void SetUp() override {
    NodeSceneTest::SetUp();
    // The effect movies the heroes look up by their packaged names.
    // One folder per test: CTest runs the tests of this file side by side.
    root_ = render_test::scratchDir(
        std::string("battle-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // mkdir makes one level at a time, so each parent comes before its child. Its result is
    // ignored, since the folders may remain from an earlier run.
    for (const char* dir : {"/res", "/res/graphics", "/res/graphics/swf"})
      ::mkdir((root_ + dir).c_str(), 0755);
    // Both names get the same movie, so the hurt and death effects have the same length in these
    // tests.
    copyFile(movie("effect"), root_ + "/res/graphics/swf/hurt.swf");
    copyFile(movie("effect"), root_ + "/res/graphics/swf/dead.swf");
    engine::FileUtils::getInstance()->addSearchPath(root_ + "/", true);
  }

  // EXPECT rather than ASSERT: a fatal gtest assertion returns without a value, so it cannot be
  // used in a function that returns one.
  BattleHero* hero() {
    BattleHero* h = BattleHero::create(movie("hero").c_str());
    EXPECT_NE(nullptr, h);
    return h;
  }

  // Has no trailing slash; each use adds its own.
  std::string root_;
};

TEST_F(BattleTest, HeroesRepeatAndCampOneMirrorsForGood) {
  BattleHero* h = hero();
  EXPECT_TRUE(h->getRepeat());
  EXPECT_EQ(nullptr, BattleHero::create(movie("missing").c_str()));
  h->setCamp(1);
  EXPECT_EQ(1, h->getCamp());
  EXPECT_FLOAT_EQ(-h->unitScaleX(), h->getScaleX());
  // Going back to camp 0 must leave the x scale negative: the mirroring is not undone.
  h->setCamp(0);
  EXPECT_FLOAT_EQ(-h->unitScaleX(), h->getScaleX());
}

TEST_F(BattleTest, LogOnlyOperations) {
  BattleHero* h = hero();
  struct Case {
    void (BattleHero::*op)();
    const char* line;
  };
  const Case cases[] = {{&BattleHero::doMana, "玩蛋去吧，没这个选项"},
                        {&BattleHero::doBlock, "CRIT"},
                        {&BattleHero::doMiss, "MISS"},
                        {&BattleHero::doCrit, "CRIT"}};
  for (const Case& c : cases) {
    // Cleared on each pass, so the comparison of the whole list also catches an operation that
    // logs an extra line.
    lines_.clear();
    (h->*c.op)();
    EXPECT_EQ((std::vector<std::string>{c.line}), lines_);
  }
}

TEST_F(BattleTest, ANormalAttackRunsThereAndBackAtAHundredUnitsPerSecond) {
  BattleHero* h = hero();
  h->setBattlePos(3, engine::Point(100, 50));
  h->setPosition(engine::Point(10, 10));  // snapped back to the battle position first
  runScene(h);
  // Registered only so that the return has a handler to drop, which the count of 0 below checks.
  h->regLuaHandler(7, handler("script"));
  lines_.clear();
  h->doAtk(engine::Point(400, 50), 5, nullptr);  // kind 5 counts as a normal attack
  EXPECT_FLOAT_EQ(100, h->getPositionX());
  EXPECT_TRUE(logged("动画切换到 paobu"));
  // 90 frames of 1/60 s are 1.5 s, or 150 units: 100 + 150 = 250. One frame moves about 1.67
  // units, hence the tolerance of 2.
  frames(90);
  EXPECT_NEAR(250, h->getPositionX(), 2);
  frames(90);  // 300 units: 3 s = 180 frames
  EXPECT_FLOAT_EQ(400, h->getPositionX());
  // The switch to the attack comes a frame after the arrival.
  frames(1);
  EXPECT_TRUE(logged("动画切换到 zhanli"));
  EXPECT_TRUE(logged("动画切换到 gongji"));
  EXPECT_TRUE(h->hasFrameListener(1));
  // gongji is frame 4; the movie repeats, and at frame 1 the hero turns back.
  frames(10);
  EXPECT_FALSE(h->hasFrameListener(1));
  EXPECT_EQ(0u, h->scriptHandlerCount()) << "the return drops the scripts' handlers too";
  EXPECT_LT(h->getPositionX(), 400);
  // The way back takes 180 frames again. The 10 + 185 frames since the attack began leave 15 for
  // the attack itself.
  frames(185);
  EXPECT_FLOAT_EQ(100, h->getPositionX());
  EXPECT_FLOAT_EQ(50, h->getPositionY());
}

TEST_F(BattleTest, ASkillAttackStoresItsFileAtOnceAndReturnsAtTheEffectsLastFrame) {
  BattleHero* h = hero();
  h->setBattlePos(0, engine::Point(100, 50));
  runScene(h);
  const std::string effect = movie("effect");
  // The target equals the battle position, so a single frame is enough to reach the attack.
  h->doAtk(engine::Point(100, 50), SKILLATK, effect.c_str());  // zero-length run
  EXPECT_EQ(effect, h->getSkillFile());
  lines_.clear();
  frames(1);
  EXPECT_TRUE(logged("动画切换到 buff"));
  ASSERT_EQ(1u, h->getChildrenCount());
  auto* skill = static_cast<CCSWFNode*>(h->getChildren()[0]);
  EXPECT_TRUE(skill->hasFrameListener(2));
  // Moved 60 units away so that the return can be seen; otherwise x would already be 100. At 100
  // units per second the way back is 0.6 s, or 36 frames, within the 40 below.
  h->setPosition(engine::Point(160, 50));
  frames(4);  // the effect's last frame fires the return
  EXPECT_FALSE(skill->Runing()) << "the effect stops at its end";
  EXPECT_EQ(1u, h->getChildrenCount()) << "and stays a child";
  frames(40);
  EXPECT_FLOAT_EQ(100, h->getPositionX());
}

TEST_F(BattleTest, ASkillAttackWithoutAFileAssertsAndAttacksNormally) {
  BattleHero* h = hero();
  runScene(h);
  lines_.clear();
  h->doAtk(engine::Point(0, 0), SKILLATK, nullptr);
  // The failed assertion is only logged; the call carries on as a normal attack, with no effect
  // child added.
  EXPECT_TRUE(logged("Assert failed: 技能资源文件必须不为空！！！！"));
  frames(1);
  EXPECT_TRUE(logged("动画切换到 gongji"));
  EXPECT_EQ(0u, h->getChildrenCount());
}

TEST_F(BattleTest, HurtAndDeathEffects) {
  engine::Scene* scene = runScene();
  BattleHero* h = hero();
  scene->addChild(h, 7);
  h->setPosition(engine::Point(50, 60));
  h->doBlood();
  ASSERT_EQ(1u, h->getChildrenCount());

  h->doDead();
  // Still one child: the death effect has taken the hero's place, with its z order and position.
  // The address check below confirms that the child left is not the hero.
  ASSERT_EQ(1u, scene->getChildrenCount());
  auto* dead = dynamic_cast<CCSWFNode*>(scene->getChildren()[0]);
  ASSERT_NE(nullptr, dead);
  EXPECT_NE(static_cast<engine::Node*>(h), dead);
  EXPECT_EQ(7, dead->getZOrder());
  EXPECT_FLOAT_EQ(50, dead->getPositionX());
  EXPECT_FLOAT_EQ(60, dead->getPositionY());
  // Enough frames to play the effect out. It stops but, unlike a one-shot animation, stays in the
  // scene.
  frames(5);
  EXPECT_FALSE(dead->Runing());
  EXPECT_EQ(1u, scene->getChildrenCount());

  BattleHero* orphan = hero();
  lines_.clear();
  orphan->doDead();  // no parent: only logged
  EXPECT_EQ(1u, lines_.size());
}

TEST_F(BattleTest, LoopingAndOneShotAnimations) {
  Battle* battle = Battle::sharedBattle();
  EXPECT_EQ(battle, Battle::sharedBattle());
  EXPECT_EQ(nullptr, battle->createSwf(movie("missing").c_str()));
  CCSWFNode* loop = battle->createSwf(movie("five").c_str());
  // The same movie as the looping one, so any difference after 12 frames comes from how it was
  // created.
  CCSWFNode* once = battle->createOnceAni(movie("five").c_str());
  ASSERT_TRUE(loop && once);
  engine::Scene* scene = engine::Scene::create();
  scene->addChild(loop);
  scene->addChild(once);
  // Not runScene(child), which takes a single child and draws a frame at once: both animations
  // must start together.
  director()->runWithScene(scene);
  frames(12);
  EXPECT_TRUE(loop->Runing());
  EXPECT_EQ(loop, scene->getChildren()[0]);
  EXPECT_EQ(1u, scene->getChildrenCount()) << "the one-shot effect left its parent";
}

TEST_F(BattleTest, ALandWiderThanItsImageTilesIt) {
  director()->setFrameRenderer(nullptr);  // the director must not keep the old view
  view_.reset();
  startView(256, 64);
  // 256 x 256: left half red, right half green.
  auto image = render_test::makeImage(256, 256, [](int x, int) {
    // The two colours make a shifted, stretched or missing tile visible.
    return x < 128 ? render_test::Rgba{255, 0, 0, 255} : render_test::Rgba{0, 255, 0, 255};
  });
  const std::string file = render_test::scratchDir("battle-land") + "/ground.png";
  ASSERT_TRUE(image->saveToPNG(file));
  // 2048 / 256 gives 8 repeats across, centred in the 256 x 64 view.
  engine::Sprite* land = Battle::sharedBattle()->createLand(file.c_str(), 2048, 256, 128, 32);
  ASSERT_NE(nullptr, land);
  const auto& params = land->getTexture()->getTexParameters();
  EXPECT_EQ(engine::graphics::TextureWrap::Repeat, params.wrapS);
  EXPECT_EQ(engine::graphics::TextureWrap::Repeat, params.wrapT);
  EXPECT_EQ(engine::graphics::TextureFilter::Linear, params.minFilter);
  land->setScale(0.125f);  // 2048 x 256 -> the 256 x 32 middle band of the view
  runScene(land);
  auto shotImage = shot();
  for (int tile = 0; tile < 8; ++tile) {
    // Each tile is 32 pixels wide on screen, red in 0-15 and green in 16-31. Offsets 8 and 24 are
    // the middles of the halves, away from filtered edges; tile 7 is probed at 232 and 248. The
    // extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_PIXEL(*shotImage, tile * 32 + 8, 32, (render_test::Rgba{255, 0, 0, 255}));
    EXPECT_PIXEL(*shotImage, tile * 32 + 24, 32, (render_test::Rgba{0, 255, 0, 255}));
  }
}

}  // namespace
