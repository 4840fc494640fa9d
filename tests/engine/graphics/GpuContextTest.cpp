// Headless contexts: the platform asked for through the options (never the environment), and a
// second context handing the first one back, with its own objects and a true state cache.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/Log.h"
#include "engine/graphics/GpuContext.h"
#include "engine/graphics/GpuState.h"

namespace {

namespace gfx = engine::graphics;

std::unique_ptr<gfx::GpuContext> headless(const std::string& platform) {
  gfx::GpuContext::Options options;
  options.headlessPlatform = platform;
  return gfx::GpuContext::create(options);
}

TEST(GpuContextTest, TheHeadlessPlatformIsChosenThroughTheOptions) {
  {
    auto any = headless("");
    ASSERT_TRUE(any) << "no headless GL context";
    EXPECT_FALSE(any->isWindowed());
    EXPECT_FALSE(any->platformName().empty());
  }
  {
    auto surfaceless = headless("surfaceless");
    ASSERT_TRUE(surfaceless);
    EXPECT_EQ(surfaceless->platformName(), "surfaceless");
  }
  engine::LogSink quiet = engine::silenceLog();
  EXPECT_FALSE(headless("no-such-platform"));
  engine::setLogSink(quiet);
  EXPECT_EQ(gfx::GpuContext::current(), nullptr);
  EXPECT_EQ(gfx::GpuState::contextGeneration(), 0u);
}

TEST(GpuContextTest, ASecondContextHandsTheFirstBackWhenItGoes) {
  auto first = headless("");
  ASSERT_TRUE(first);
  const unsigned firstGeneration = gfx::GpuState::contextGeneration();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  gfx::GpuState::instance().bindTexture(0, texture);
  {
    auto second = headless("");
    ASSERT_TRUE(second);
    EXPECT_EQ(gfx::GpuContext::current(), second.get());
    EXPECT_NE(gfx::GpuState::contextGeneration(), firstGeneration);
    EXPECT_EQ(gfx::GpuState::instance().boundTexture(0), 0u);  // the cache describes `second`
  }
  EXPECT_EQ(gfx::GpuContext::current(), first.get());
  EXPECT_EQ(gfx::GpuState::contextGeneration(), firstGeneration);
  EXPECT_TRUE(glIsTexture(texture));  // the first context's objects are there again
  gfx::GpuState::instance().bindTexture(0, texture);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), texture);
  gfx::GpuState::instance().forgetTexture(texture);
  glDeleteTextures(1, &texture);
}

}  // namespace
