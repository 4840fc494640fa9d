// Fifty looping demo movies on one scene, drawn with sprites between them, read no GL state back
// in a steady frame: the GL query entry points are wrapped at link time (-Wl,--wrap) and counted,
// so a read-back anywhere in our libraries is seen, whichever layer makes it.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

#include "CCGameSWF/CCSWFNode.h"
#include "engine/base/Log.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/RenderTarget.h"
#include "engine/scene/ColorLayer.h"
#include "tests/support/render/RenderTestSupport.h"

namespace {
int g_stateReads = 0;
int g_errorReads = 0;
}  // namespace

extern "C" {
void __real_glGetIntegerv(GLenum name, GLint* out);
void __real_glGetBooleanv(GLenum name, GLboolean* out);
void __real_glGetFloatv(GLenum name, GLfloat* out);
GLboolean __real_glIsEnabled(GLenum cap);
void __real_glGetVertexAttribiv(GLuint index, GLenum name, GLint* out);
GLenum __real_glGetError();

void __wrap_glGetIntegerv(GLenum name, GLint* out) {
  ++g_stateReads;
  __real_glGetIntegerv(name, out);
}
void __wrap_glGetBooleanv(GLenum name, GLboolean* out) {
  ++g_stateReads;
  __real_glGetBooleanv(name, out);
}
void __wrap_glGetFloatv(GLenum name, GLfloat* out) {
  ++g_stateReads;
  __real_glGetFloatv(name, out);
}
GLboolean __wrap_glIsEnabled(GLenum cap) {
  ++g_stateReads;
  return __real_glIsEnabled(cap);
}
void __wrap_glGetVertexAttribiv(GLuint index, GLenum name, GLint* out) {
  ++g_stateReads;
  __real_glGetVertexAttribiv(index, name, out);
}
GLenum __wrap_glGetError() {
  ++g_errorReads;
  return __real_glGetError();
}
}

namespace {

std::string demoMovie(const char* name) {
  return std::string(DEMO_MOVIE_DIR) + "/" + name + ".swf";
}

class NodeGlReadBackTest : public render_test::GLSceneTest {
 protected:
  void SetUp() override {
    quiet_ = engine::silenceLog();  // every node logs its creation and deletion
    startView(640, 1110);
  }
  void TearDown() override {
    render_test::GLSceneTest::TearDown();
    engine::setLogSink(quiet_);
  }
  engine::LogSink quiet_;
};

TEST_F(NodeGlReadBackTest, FiftyLoopingMoviesReadNoGlStatePerFrame) {
  const char* names[] = {"hero_a", "battle_fire", "hero_b", "hurt", "skill_fire",
                         "hero_a", "boom",        "hero_b", "dead", "battle_fire"};
  engine::Node* layer = engine::Node::create();
  for (int i = 0; i < 50; ++i) {
    CCSWFNode* node = CCSWFNode::create(demoMovie(names[i % 10]).c_str());
    ASSERT_NE(nullptr, node) << names[i % 10];
    node->setRepeat(true);
    node->setScale(0.6f);
    node->setPosition(engine::Point(64.0f + (i % 5) * 128.0f, 55.0f + (i / 5) * 111.0f));
    // A quad between movies: the engine's drawer and the player take turns on the one cache.
    engine::ColorLayer* patch = engine::ColorLayer::create(engine::Color4B(0, 40, 0, 255), 8, 8);
    patch->setPosition(engine::Point((i % 5) * 128.0f, (i / 5) * 111.0f));
    layer->addChild(patch);
    layer->addChild(node);
  }
  runScene(layer);
  frames(60);  // every movie frame seen once: meshes, ramps and programs are made by now

  engine::graphics::GpuState& state = engine::graphics::GpuState::instance();
  state.resetCounters();
  g_stateReads = 0;
  g_errorReads = 0;
  constexpr int kFrames = 20;
  frames(kFrames);
  EXPECT_EQ(g_stateReads, 0);
  EXPECT_EQ(state.counters().stateReadBacks, 0u);
  // The node checks the GL error flag after each draw, to log what went wrong where.
  EXPECT_EQ(g_errorReads, 50 * kFrames);
  // The engine's quads and the player hand the state over at each movie.
  EXPECT_GE(state.counters().drawerSwitches, 2u * 50 * kFrames - 1);

  // The movies are there: a good part of the frame is painted, not only the patches.
  auto image = shot();
  int painted = 0;
  for (int y = 0; y < image->getHeight(); y += 4)
    for (int x = 0; x < image->getWidth(); x += 4) painted += (image->pixelAt(x, y) >> 8) != 0;
  EXPECT_GT(painted, (640 / 4) * (1110 / 4) / 20);

  // The count is live: making a render target reads GL's size limit once.
  const int before = g_stateReads;
  auto probe = engine::graphics::RenderTarget::create(4, 4, false, "probe");
  ASSERT_TRUE(probe);
  EXPECT_EQ(g_stateReads, before + 1);
}

}  // namespace
