// Shared pieces of the drawing tests: a headless GL view driven by a fresh Director, generated
// test pictures, pixel probes and golden-image comparison.
//
// Golden images live in tests/fixtures/render/NAME.png. A comparison allows a small difference
// per channel (Mesa versions round differently); when it fails, NAME.actual.png and
// NAME.diff.png are written to GAME_BINARY_DIR/test-output/render/. With GAME_UPDATE_GOLDENS=1
// in the environment a missing or differing golden is (re)written instead.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace render_test {

struct Rgba {
  int r, g, b, a;
};

inline Rgba unpack(uint32_t p) {
  return {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 255),
          static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
}

// Pixel of an image in scene coordinates (origin bottom left, y up).
inline Rgba pixelFromBottom(const engine::Image& image, int x, int y) {
  return unpack(image.pixelAt(x, image.getHeight() - 1 - y));
}

inline bool near(const Rgba& a, const Rgba& b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

inline std::string describe(const Rgba& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a) + ")";
}

#define EXPECT_PIXEL(image, x, y, expected)                                           \
  do {                                                                                \
    auto _got = ::render_test::pixelFromBottom((image), (x), (y));                    \
    EXPECT_TRUE(::render_test::near(_got, (expected)))                                \
        << "pixel (" << (x) << "," << (y) << ") is " << ::render_test::describe(_got) \
        << ", expected " << ::render_test::describe(expected);                        \
  } while (0)

inline std::string outputDir() {
  std::string dir = std::string(GAME_BINARY_DIR) + "/test-output";
  ::mkdir(dir.c_str(), 0755);
  dir += "/render";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

// A fresh directory under the test output for files a test writes.
inline std::string scratchDir(const std::string& name) {
  std::string dir = outputDir() + "/" + name;
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

// An RGBA picture whose pixel (x, y) (from the top left) is colourAt(x, y).
inline std::unique_ptr<engine::Image> makeImage(int w, int h,
                                                const std::function<Rgba(int, int)>& colourAt) {
  std::string pixels(static_cast<size_t>(w) * h * 4, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgba c = colourAt(x, y);
      char* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<char>(c.r);
      p[1] = static_cast<char>(c.g);
      p[2] = static_cast<char>(c.b);
      p[3] = static_cast<char>(c.a);
    }
  auto image = std::make_unique<engine::Image>();
  image->initWithRawData(reinterpret_cast<const unsigned char*>(pixels.data()), w, h, true);
  return image;
}

// Compares with tests/fixtures/render/NAME.png; see the file comment.
inline ::testing::AssertionResult matchesGolden(const engine::Image& actual,
                                                const std::string& name, int tolerance = 8,
                                                int allowedBadPixels = 0) {
  const std::string golden = std::string(GAME_FIXTURE_DIR) + "/render/" + name + ".png";
  const char* update = std::getenv("GAME_UPDATE_GOLDENS");
  const bool updating = update && std::string(update) == "1";
  engine::Image expected;
  bool loaded = expected.initWithImageFile(golden);
  int bad = 0;
  if (loaded && expected.getWidth() == actual.getWidth() &&
      expected.getHeight() == actual.getHeight()) {
    auto diff = makeImage(actual.getWidth(), actual.getHeight(), [&](int x, int y) {
      Rgba a = unpack(actual.pixelAt(x, y)), e = unpack(expected.pixelAt(x, y));
      if (near(a, e, tolerance)) return Rgba{0, 0, 0, 255};
      ++bad;
      return Rgba{255, 0, 255, 255};
    });
    if (bad <= allowedBadPixels) return ::testing::AssertionSuccess();
    diff->saveToPNG(outputDir() + "/" + name + ".diff.png");
  }
  if (updating) {
    actual.saveToPNG(golden);
    return ::testing::AssertionSuccess() << "golden " << golden << " written";
  }
  const std::string actualPath = outputDir() + "/" + name + ".actual.png";
  actual.saveToPNG(actualPath);
  if (!loaded)
    return ::testing::AssertionFailure() << "no golden " << golden << "; actual " << actualPath;
  if (expected.getWidth() != actual.getWidth() || expected.getHeight() != actual.getHeight())
    return ::testing::AssertionFailure()
           << "size differs from " << golden << "; actual " << actualPath;
  return ::testing::AssertionFailure()
         << bad << " pixels differ from " << golden << " by more "
         << "than " << tolerance << "; actual " << actualPath << ", diff in the same folder";
}

// A headless view of width x height with the Director drawing into it (design size = frame
// size, so scene units are pixels). Everything is torn down in order after each test.
class GLSceneTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 128;
  static constexpr int kHeight = 96;

  void SetUp() override { startView(kWidth, kHeight); }

  void startView(int width, int height) {
    engine::GLView::Options options;
    options.width = width;
    options.height = height;
    view_ = engine::GLView::create(options);
    ASSERT_TRUE(view_) << "no headless GL context";
    view_->setClearColor(0, 0, 0, 1);
    director()->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    director()->setFrameRenderer(view_.get());
  }

  void TearDown() override {
    engine::Director::destroyInstance();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::AutoreleasePool::instance().clear();
    view_.reset();
  }

  engine::Director* director() { return engine::Director::getInstance(); }

  // A running scene holding `child` (when given), after one frame.
  engine::Scene* runScene(engine::Node* child = nullptr) {
    engine::Scene* scene = engine::Scene::create();
    if (child) scene->addChild(child);
    director()->runWithScene(scene);
    frames(1);
    return scene;
  }

  void frames(int count, float dt = 1.0f / 60) {
    for (int i = 0; i < count; ++i) director()->mainLoop(dt);
  }

  // Draws one more frame without advancing time and reads it back.
  std::unique_ptr<engine::Image> shot() {
    director()->mainLoop(0);
    auto image = std::make_unique<engine::Image>();
    EXPECT_TRUE(view_->readPixels(image.get()));
    return image;
  }

  std::unique_ptr<engine::GLView> view_;
};

}  // namespace render_test
