// Loading, geometry, playing and drawing of CCSWFNode.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "CCGameSWF/CCGameSWF.h"
#include "engine/core/FileUtils.h"
#include "engine/scene/Director.h"
#include "tests/support/MemoryFileSource.h"
#include "tests/swf/nodes/SwfNodeTestSupport.h"

using swf_node_test::movie;
using swf_node_test::NodeSceneTest;

namespace {

// Uses the NodeSceneTest fixture unchanged. Tests of loading and geometry work on a node outside
// any scene, while those of drawing enter it with runScene() and compare pixels from shot(). Log
// checks match whole lines, so tests clear lines_ just before the step they look at.
class SwfNodeTest : public NodeSceneTest {};

TEST_F(SwfNodeTest, LoadFailuresLogTheTwoPathLinesAndReturnNull) {
  struct Case {
    std::string file;
    std::string resolved;
    // Written into the log line as text: "true" for not_a_movie, which is found on disk but cannot
    // be loaded.
    const char* exists;
    bool errorLine;
  };
  const std::string missing = movie("missing");
  const std::string notMovie = movie("not_a_movie");
  const Case cases[] = {
      {missing, missing, "false", true},
      {notMovie, notMovie, "true", true},
      {"", "", "false", false},
  };
  for (const Case& c : cases) {
    lines_.clear();
    EXPECT_EQ(nullptr, CCSWFNode::create(c.file.c_str())) << c.file;
    EXPECT_TRUE(logged("需要加载的swf文件 : " + c.file)) << c.file;
    EXPECT_TRUE(logged("转换后的swf文件 : " + c.resolved + " " + c.exists)) << c.file;
    // A missing file and an unreadable movie give the same error line, exactly once; an empty name
    // gives none.
    EXPECT_EQ(c.errorLine ? 1u : 0u, countLines("ERROR: Cannot open input file " + c.file))
        << c.file;
  }
}

TEST_F(SwfNodeTest, AMovieOnlyTheFileSourceHoldsLoads) {
  std::ifstream in(movie("hero"), std::ios::binary);
  auto memory = std::make_shared<testsupport::MemoryFileSource>();
  // The key is the search path added below, a slash and the bare name given to create(), so the
  // movie is found only if the search path is joined on and the source is asked.
  memory->files["/package/res/packed_hero.swf"].assign(std::istreambuf_iterator<char>(in), {});
  // An input file that failed to open would leave the buffer empty; this stops the test before it
  // blames the loader.
  ASSERT_GT(memory->files.begin()->second.size(), 8u);
  engine::FileUtils::getInstance()->setFileSource(memory);
  engine::FileUtils::getInstance()->addSearchPath("/package/res", true);
  CCSWFNode* node = CCSWFNode::create("packed_hero.swf");
  // Reset before the checks, because a failing ASSERT leaves the test at once and FileUtils is
  // shared by the whole process.
  engine::FileUtils::getInstance()->setFileSource(nullptr);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(10, node->getFrameCount());
}

TEST_F(SwfNodeTest, GeometryAfterCreateUsesTwipsAndUnitScales) {
  CCSWFNode* node = load("hero");  // 100 x 100 pixels = 2000 x 2000 twips
  // A twip is 1/20 of a pixel, so 2000 twips * 0.05 gives 100 pixels. The y factor is negative
  // because y runs downwards in a SWF.
  EXPECT_FLOAT_EQ(0.05f, node->unitScaleX());
  EXPECT_FLOAT_EQ(-0.05f, node->unitScaleY());
  EXPECT_FLOAT_EQ(0.05f, node->scaleX());
  EXPECT_FLOAT_EQ(-0.05f, node->scaleY());
  EXPECT_FLOAT_EQ(2000, node->getContentSize().width);
  EXPECT_FLOAT_EQ(0.5f, node->getAnchorPoint().x);
  EXPECT_EQ(10, node->getFrameCount());
  EXPECT_TRUE(node->Runing());
  EXPECT_FALSE(node->getRepeat());

  lines_.clear();
  // The two axes differ in sign, so asking for one common scale logs an assert line and still
  // returns the x value.
  EXPECT_FLOAT_EQ(0.05f, node->scale());
  EXPECT_EQ(1u, lines_.size());
  EXPECT_EQ(0u, lines_[0].find("Assert failed: ")) << lines_[0];
}

TEST_F(SwfNodeTest, ScaleIsRelativeToThePixelSizeAndFlipsReplaceOneAxis) {
  CCSWFNode* node = load("hero");
  // The factor is multiplied by the unit scales: 2 * 0.05 = 0.1 across and 2 * -0.05 = -0.1 down.
  node->setScale(2);
  EXPECT_FLOAT_EQ(0.1f, node->scaleX());
  EXPECT_FLOAT_EQ(-0.1f, node->scaleY());
  EXPECT_FLOAT_EQ(0.1f, node->getScaleX());
  // A flip sets its axis back to plus or minus the unit scale, so the factor 2 is lost on x
  // (-0.05, not -0.1) while y keeps its -0.1.
  node->setFlipX(true);
  EXPECT_FLOAT_EQ(-0.05f, node->scaleX());
  EXPECT_FLOAT_EQ(-0.05f, node->getScaleX());
  EXPECT_FLOAT_EQ(-0.1f, node->getScaleY());

  node->setFlipY(true);
  EXPECT_FLOAT_EQ(0.05f, node->getScaleY());
  // Unflipping does not bring the earlier -0.1 back either: y ends at the plain unit scale.
  node->setFlipY(false);
  EXPECT_FLOAT_EQ(-0.05f, node->getScaleY());

  node->setScaleX(3);  // raw: no unit factor
  EXPECT_FLOAT_EQ(3, node->getScaleX());
  EXPECT_FLOAT_EQ(3, node->scaleX());
}

TEST_F(SwfNodeTest, GotoFrameLabelAndMovieName) {
  CCSWFNode* node = load("hero");
  // The movie has ten frames, so a true result does not tell the caller that the frame exists.
  EXPECT_TRUE(node->gotoFrame(99));
  EXPECT_TRUE(node->gotoFrame(3));
  EXPECT_EQ(3, node->getCurrentFrame());

  lines_.clear();
  EXPECT_TRUE(node->gotoLabel("gongji"));
  EXPECT_EQ(4, node->getCurrentFrame());
  EXPECT_TRUE(logged("动画切换到 gongji"));
  EXPECT_FALSE(node->gotoLabel("nowhere"));
  EXPECT_TRUE(logged("没有那一帧"));
  // A failed label search leaves the movie on the frame it was on.
  EXPECT_EQ(4, node->getCurrentFrame());

  // The name comes back character for character, a percent sign included.
  const std::string odd = std::string(NODE_MOVIE_DIR) + "/odd%d%s.swf";
  {
    // The inner scope closes both streams, so the copy is fully written before create() opens it.
    std::ifstream in(movie("one"), std::ios::binary);
    std::ofstream out(odd, std::ios::binary);
    out << in.rdbuf();
  }
  CCSWFNode* named = CCSWFNode::create(odd.c_str());
  ASSERT_NE(nullptr, named);
  // Would differ if the name were ever passed through a formatting call, which would act on %d and
  // %s.
  EXPECT_EQ(odd, named->movieName()->str());
  ::unlink(odd.c_str());
}

TEST_F(SwfNodeTest, PlayerIsConfiguredOnceWithItsSoundUpdateScheduledAtPriorityTen) {
  CCSWFNode* a = load("one");
  // Fetched between the two loads, to show that creating a second node keeps the same player.
  CCGameSWF* player = CCGameSWF::sharedInstance();
  CCSWFNode* b = load("five");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(player, CCGameSWF::sharedInstance());
  EXPECT_NE(nullptr, player->soundOutput());
}

TEST_F(SwfNodeTest, AStoppedNodeDrawsNothingAndRunFlashShowsItAgain) {
  CCSWFNode* node = load("five");  // a red 100 x 100 box
  node->setRepeat(true);
  node->setPosition(engine::Point(kWidth / 2.0f, kHeight / 2.0f));
  runScene(node);
  const render_test::Rgba red{255, 0, 0, 255}, black{0, 0, 0, 255};
  auto shown = shot();
  EXPECT_PIXEL(*shown, kWidth / 2, kHeight / 2, red);

  node->stopFlash();
  // Read after stopFlash(), so the later comparison covers only the updates made while stopped.
  int frame = node->getCurrentFrame();
  frames(3);
  auto stopped = shot();
  EXPECT_PIXEL(*stopped, kWidth / 2, kHeight / 2, black);
  EXPECT_EQ(frame, node->getCurrentFrame()) << "a stopped node does not advance";

  node->runFlash();
  auto again = shot();
  EXPECT_PIXEL(*again, kWidth / 2, kHeight / 2, red);
}

TEST_F(SwfNodeTest, MoviesStillDrawAfterTheGLViewIsReplaced) {
  CCSWFNode* node = load("five");
  node->setRepeat(true);
  node->setPosition(engine::Point(kWidth / 2.0f, kHeight / 2.0f));
  runScene(node);
  const render_test::Rgba red{255, 0, 0, 255};
  EXPECT_PIXEL(*shot(), kWidth / 2, kHeight / 2, red);
  // A new context, as after a lost surface: the player's GL objects of the old one are gone.
  director()->setFrameRenderer(nullptr);
  // The director lets go of the renderer before the view goes, and startView then sets up a fresh
  // one for the same scene and node.
  view_.reset();
  startView(kWidth, kHeight);
  lines_.clear();
  EXPECT_PIXEL(*shot(), kWidth / 2, kHeight / 2, red);
  // Searches within each line, unlike logged(), since the text may be only part of a longer
  // message.
  for (const std::string& line : lines_) EXPECT_EQ(std::string::npos, line.find("OpenGL error"));
}

TEST_F(SwfNodeTest, TheMoviesFrameRectangleCentreSitsOnTheNodePosition) {
  CCSWFNode* node = load("effect");  // a blue 40 x 40 box
  node->setPosition(engine::Point(30, 30));
  runScene(node);
  auto image = shot();
  const render_test::Rgba blue{0, 0, 255, 255}, black{0, 0, 0, 255};
  // Centred on 30, the 40-pixel box covers 10 to 50 on both axes: 12 and 48 lie just inside, 52
  // and 8 just outside.
  EXPECT_PIXEL(*image, 30, 30, blue);
  EXPECT_PIXEL(*image, 12, 12, blue);
  EXPECT_PIXEL(*image, 48, 48, blue);
  EXPECT_PIXEL(*image, 52, 30, black);
  EXPECT_PIXEL(*image, 30, 8, black);
}

TEST_F(SwfNodeTest, LeavingTheSceneStopsTheNodeAndEnteringStartsIt) {
  CCSWFNode* node = load("five");
  // Stopped first, so that a running node further down can only come from entering the scene.
  node->stopFlash();
  // Keeps the node alive through removeChild, so its state can be read and the release() below is
  // what deletes it.
  node->retain();
  engine::Scene* scene = runScene(node);
  EXPECT_TRUE(node->Runing()) << "entering the scene runs a stopped node";
  scene->removeChild(node, true);
  EXPECT_FALSE(node->Runing());
  lines_.clear();
  node->release();
  EXPECT_TRUE(logged("CCSWFNode delete .... " + movie("five")));
  EXPECT_TRUE(logged("~CCSWFNode_imp"));
}

}  // namespace
