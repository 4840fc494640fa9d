// Tests the host's window holder: what reaches the director, before and after attaching.
#include <gtest/gtest.h>

#include "engine/jni/HostView.h"
#include "engine/render/FrameRenderer.h"
#include "engine/scene/Director.h"

namespace {

// Checks that a size and renderer set on the host view wait there until attachToDirector() hands
// them over, and that later changes reach the director at once. The view and the director are
// shared instances, so the test resets the view at both ends and destroys the director.
class NullRenderer : public engine::FrameRenderer {
 public:
  void beginFrame() override {}
  void endFrame() override {}
};

TEST(HostView, AttachHandsOverSizeAndRendererAndLaterChanges) {
  engine::HostView& view = engine::HostView::shared();
  view.reset();
  NullRenderer renderer;
  view.setFrameSize(720, 1280);
  view.setRenderer(&renderer);
  engine::Director* director = engine::Director::getInstance();
  EXPECT_FALSE(view.isAttached());
  EXPECT_EQ(director->getFrameRenderer(), nullptr);

  view.attachToDirector(director);
  EXPECT_TRUE(view.isAttached());
  EXPECT_EQ(director->getFrameSize(), engine::Size(720, 1280));
  EXPECT_EQ(director->getFrameRenderer(), &renderer);

  view.setFrameSize(480, 800);
  EXPECT_EQ(director->getFrameSize(), engine::Size(480, 800));
  // Null is passed on as well, so the director no longer points at the local renderer when that is
  // destroyed.
  view.setRenderer(nullptr);
  EXPECT_EQ(director->getFrameRenderer(), nullptr);

  view.reset();
  EXPECT_FALSE(view.isAttached());
  EXPECT_EQ(view.getFrameSize(), engine::Size());
  engine::Director::destroyInstance();
}

}  // namespace
