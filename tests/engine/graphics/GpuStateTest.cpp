// The shared GL state cache against GL itself: redundant calls skipped, every cached state true
// in GL, drawers handing over in order, and a forgotten cache setting everything again.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/graphics/GpuContext.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/GpuTexture.h"
#include "engine/graphics/RenderTarget.h"

namespace {

namespace gfx = engine::graphics;
using gfx::GpuState;

// Every test needs a current context and a bound target with a stencil buffer, because the checks
// query GL itself as well as the cache.
class GpuStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = gfx::GpuContext::create(gfx::GpuContext::Options());
    ASSERT_TRUE(context_) << "no headless GL context";
    target_ = gfx::RenderTarget::create(16, 16, true, "test");
    ASSERT_TRUE(target_);
    target_->bind();
  }
  // The target goes first: its GL objects can only be deleted while their context still exists.
  void TearDown() override {
    target_.reset();
    context_.reset();
  }
  // Asks GL directly, past the cache, so these queries do not show up in the stateReadBacks
  // counter.
  static GLint integer(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
  }
  std::unique_ptr<gfx::GpuContext> context_;
  std::unique_ptr<gfx::RenderTarget> target_;
};

TEST_F(GpuStateTest, SkipsRedundantCallsAndKeepsGlInStep) {
  GpuState& state = GpuState::instance();
  GLuint textures[2];
  glGenTextures(2, textures);
  const gfx::BlendFunc add(gfx::BlendFactor::One, gfx::BlendFactor::One);
  state.bindTexture(0, textures[0]);
  state.setBlend(add);
  // The calls above put the texture and blend into the cache; with the counters at zero, repeating
  // them must count nothing.
  state.resetCounters();
  state.bindTexture(0, textures[0]);
  state.setBlend(add);
  EXPECT_EQ(state.counters().textureBinds, 0u);
  EXPECT_EQ(state.counters().blendChanges, 0u);
  state.bindTexture(0, textures[1]);
  EXPECT_EQ(state.counters().textureBinds, 1u);
  EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), textures[1]);
  EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE);
  // Alpha composes "over" whatever the colour does.
  EXPECT_EQ(integer(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);

  // Opaque turns blending off; going back to a blend turns it on with the factors again.
  state.setBlend(gfx::BlendFunc::opaque());
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // The arguments are the colour factors, the alpha factors and the equation. The equation applies
  // to colour only, so alpha is still expected to use GL_FUNC_ADD.
  state.setBlend(gfx::BlendFunc(gfx::BlendFactor::One, gfx::BlendFactor::One, gfx::BlendFactor::One,
                                gfx::BlendFactor::OneMinusSrcAlpha,
                                gfx::BlendEquation::ReverseSubtract));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
  EXPECT_EQ(integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);

  // The mask is the whole set of enabled attributes, not an addition to it: 0x7 enables 0, 1 and
  // 2, and the later 0x1 must switch 1 and 2 off again.
  state.enableVertexAttribs(0x7);
  GLint enabled = 0;
  glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 1);
  state.enableVertexAttribs(0x1);
  glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 0);

  gfx::StencilState mask;
  mask.enabled = true;
  mask.test = gfx::StencilTest::Equal;
  mask.reference = 3;
  mask.writeMask = 0x80;
  mask.onPass = gfx::StencilAction::Invert;
  state.setStencil(mask);
  EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_EQ(integer(GL_STENCIL_FUNC), GL_EQUAL);
  EXPECT_EQ(integer(GL_STENCIL_REF), 3);
  EXPECT_EQ(integer(GL_STENCIL_WRITEMASK), 0x80);
  EXPECT_EQ(integer(GL_STENCIL_PASS_DEPTH_PASS), GL_INVERT);
  // Neither an equal stencil state nor enabling what is already enabled may reach GL.
  state.resetCounters();
  state.setStencil(mask);
  state.setStencilEnabled(true);
  EXPECT_EQ(state.counters().otherChanges, 0u);
  state.setStencilEnabled(false);
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_EQ(integer(GL_STENCIL_REF), 3);  // the rest of the stencil state stays as it was

  // Code outside the cache changed GL: after invalidate() every setter reaches GL again.
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  // The cache still believes textures[1] is bound while GL has textures[0]; without this call the
  // next bind would be skipped as redundant and draws would use the wrong texture.
  state.invalidate();
  state.resetCounters();
  state.bindTexture(0, textures[1]);
  EXPECT_EQ(state.counters().textureBinds, 1u);
  EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), textures[1]);
  // The cache recovers by setting state again, not by querying GL for it.
  EXPECT_EQ(state.counters().stateReadBacks, 0u);

  // GL may hand out a deleted name again, and a cache that still remembered it would skip binding
  // the new texture.
  for (GLuint t : textures) state.forgetTexture(t);
  glDeleteTextures(2, textures);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A batching drawer records what it held back and when it was flushed.
class RecordingDrawer : public gfx::GpuDrawer {
 public:
  RecordingDrawer(char name, std::vector<char>& log) : name_(name), log_(log) {}
  // Claims before counting, so that what another drawer held back is flushed ahead of this entry.
  // A claim by the present holder flushes nothing, which lets its entries pile up.
  void queue() {
    GpuState::instance().claim(this);
    ++pending_;
  }
  void flushPending() override {
    // Counts down to zero, so a second flush in a row records nothing.
    for (; pending_ > 0; --pending_) log_.push_back(name_);
  }

 private:
  char name_;
  std::vector<char>& log_;
  int pending_ = 0;
};

TEST_F(GpuStateTest, ADrawerTakingOverFlushesTheOneBeforeSoDrawsKeepTheirOrder) {
  std::vector<char> drawn;
  RecordingDrawer quads('q', drawn), movie('m', drawn);
  GpuState& state = GpuState::instance();
  quads.queue();
  quads.queue();
  EXPECT_TRUE(drawn.empty());
  EXPECT_FALSE(state.claim(&quads));  // still the holder: nothing changes hands
  movie.queue();                      // the quads go first
  EXPECT_EQ(drawn, (std::vector<char>{'q', 'q'}));
  // Taking over from `movie` flushes its 'm'; this last 'q' waits for the explicit flush below.
  quads.queue();
  state.flushPending();
  EXPECT_EQ(drawn, (std::vector<char>{'q', 'q', 'm', 'q'}));
  // The state keeps a pointer to the drawer that claimed it, and both drawers are locals about to
  // go out of scope.
  state.forgetDrawer(&quads);
  state.forgetDrawer(&movie);
}

TEST_F(GpuStateTest, TheTargetTellsDrawersItsViewportAndStencilWithoutAsking) {
  GpuState& state = GpuState::instance();
  // Reset before the target is made, so that the single read-back expected at the end includes its
  // creation.
  state.resetCounters();
  auto plain = gfx::RenderTarget::create(8, 4, false, "test");
  ASSERT_TRUE(plain);
  plain->bind();
  EXPECT_FALSE(state.targetHasStencil());
  EXPECT_EQ(state.currentViewport(), (gfx::IntRect{0, 0, 8, 4}));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 8);
  EXPECT_EQ(viewport[3], 4);
  EXPECT_FALSE(state.targetHasDepth());
  target_->bind();
  EXPECT_TRUE(state.targetHasStencil());
  // Depth is compared with what the target reports, since a target with stencil is not assumed to
  // have got depth too.
  EXPECT_EQ(state.targetHasDepth(), target_->hasDepth());
  EXPECT_EQ(GLuint(integer(GL_FRAMEBUFFER_BINDING)), target_->framebuffer());
  EXPECT_GE(integer(GL_STENCIL_BITS), 8);
  if (target_->hasDepth()) {
    EXPECT_GE(integer(GL_DEPTH_BITS), 24);
  }
  // Only making the target read the GL limit.
  EXPECT_EQ(state.counters().stateReadBacks, 1u);
}

TEST_F(GpuStateTest, TextureEditsReachTheirTextureWhateverUnitWasActive) {
  GpuState& state = GpuState::instance();
  const uint8_t texel[4] = {255, 255, 255, 255};
  unsigned edited =
      gfx::createTexture(1, 1, gfx::PixelFormat::Rgba8, texel, gfx::TextureSampling{}, "test");
  unsigned other =
      gfx::createTexture(1, 1, gfx::PixelFormat::Rgba8, texel, gfx::TextureSampling{}, "test");
  // `edited` stays bound on unit 0 (the cache skips binding it again) while a draw's bind of
  // `other` leaves unit 3 active.
  state.bindTexture(0, edited);
  state.bindTexture(3, other);
  // Unit 3 is active here. If the edit relied on the skipped bind alone, the filter would land on
  // `other`, which is why both textures are checked below.
  gfx::setTextureFilter(edited, gfx::TextureFilter::Nearest);
  auto minFilter = [&](unsigned texture) {
    state.bindTextureToEdit(texture);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    return filter;
  };
  EXPECT_EQ(minFilter(edited), GL_NEAREST);
  EXPECT_EQ(minFilter(other), GL_LINEAR);
  // The last edit was of `other`, so it has replaced `edited` on unit 0, the unit used for
  // editing.
  EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), other);
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  gfx::deleteTexture(edited);
  gfx::deleteTexture(other);
}

TEST_F(GpuStateTest, TheDepthTestIsOffUntilADrawerTurnsItOnAndAResetTurnsItOff) {
  GpuState& state = GpuState::instance();
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  state.setDepthTest(true);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LESS);
  EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
  state.resetCounters();
  // Already on, so the repeat must not count as a change.
  state.setDepthTest(true);
  EXPECT_EQ(state.counters().otherChanges, 0u);
  // Both GL and the cached flag are checked afterwards: if only one were cleared, a later
  // setDepthTest could be skipped wrongly.
  state.reset();
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(state.depthTestEnabled());
}

}  // namespace
