// Filter layers over the filtered object's own bounds: what lies outside the view still blurs,
// shadows and glows into it, nested layers keep working, huge layers stay within the budget and
// steady frames make no new targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "RenderTestSupport.h"
#include "engine/graphics/GpuState.h"
#include "swf/render/GlRenderer.h"

using namespace swftest;
using swf::render::GlRenderer;

namespace {

const Pixel kWhite{255, 255, 255, 255};

Filter blurOf(float size, int passes = 1) {
  Filter f;
  f.kind = Filter::Kind::Blur;
  f.blurX = f.blurY = size;
  f.passes = passes;
  return f;
}

Filter shadowOf(float distance, float blur, float angle = 0) {
  Filter f;
  f.kind = Filter::Kind::DropShadow;
  f.color = RGBA{0, 0, 0, 255};
  f.blurX = f.blurY = blur;
  f.distance = distance;
  f.angle = angle;
  return f;
}

Filter glowOf(float blur) {
  Filter f;
  f.kind = Filter::Kind::Glow;
  f.color = RGBA{0, 0, 255, 255};
  f.blurX = f.blurY = blur;
  f.strength = 2;
  return f;
}

// How a test object is built: a 40 px red square at (x, y) px through `outer`; `inner` (when not
// empty) filters a green 20 px square inside it, at its centre, and `multiplyChild` draws a blue
// 20 px square at its top left multiplied onto it.
struct Scene {
  FilterList outer, inner;
  bool multiplyChild = false;
};

class FilterLayers : public ::testing::Test {
 protected:
  // Draws the scene's object with its top left at (x, y) view pixels (the frame shows the
  // movie's 200 x 200 px stage one to one, y down).
  void draw(const Scene& s, float x, float y) {
    const Twips x0 = Twips(x * 20), y0 = Twips(y * 20);
    auto square = rectShape(x0, y0, x0 + 800, y0 + 800, solid(255, 0, 0));
    auto inner = rectShape(x0 + 200, y0 + 200, x0 + 600, y0 + 600, solid(0, 255, 0));
    auto corner = rectShape(x0, y0, x0 + 400, y0 + 400, solid(0, 0, 255));
    frame.clear();
    renderer.beginDisplay(frame.params());
    renderer.pushFilters(s.outer, TwipsRect{x0, x0 + 800, y0, y0 + 800});
    renderer.drawShape(*square, Matrix(), ColorTransform(), 0);
    if (!s.inner.empty()) {
      renderer.pushFilters(s.inner, TwipsRect{x0 + 200, x0 + 600, y0 + 200, y0 + 600});
      renderer.drawShape(*inner, Matrix(), ColorTransform(), 0);
      renderer.popFilters();
    }
    if (s.multiplyChild) {
      renderer.pushBlendMode(BlendMode::Multiply);
      renderer.drawShape(*corner, Matrix(), ColorTransform(), 0);
      renderer.popBlendMode();
    }
    renderer.popFilters();
    finish();
  }
  // Ends the display and reads the frame, the merged draws flushed as a frame's end does.
  void finish(bool read = true) {
    renderer.endDisplay();
    engine::graphics::GpuState::instance().flushPending();
    if (read) frame.read();
  }
  GlFrame frame;
  GlRenderer renderer;
};

// An object partly (or wholly) off the view gives the view the pixels the same object drawn
// wholly inside it gives, shifted: its blur fades past the edge instead of stopping there, and a
// shadow of an object beyond the left edge falls into view.
TEST_F(FilterLayers, ObjectsOffTheViewFilterAsTheSameObjectInsideItShifted) {
  REQUIRE_GL(frame);
  struct Case {
    const char* name;
    Scene scene;
    float offX, offY;  // the object's top left, partly off the view
    float inX, inY;    // the same wholly inside it
  };
  const Case cases[] = {
      {"blur across the left edge", {{blurOf(16)}, {}, false}, -20, 80, 80, 80},
      {"blur across the bottom edge, three passes", {{blurOf(8, 3)}, {}, false}, 80, 180, 80, 80},
      {"shadow of an object beyond the left edge", {{shadowOf(50, 4)}, {}, false}, -45, 80, 55, 80},
      {"shadow from above the top edge",
       {{shadowOf(50, 2, 1.5707964f)}, {}, false},
       80,
       -45,
       80,
       55},
      {"glow over a multiplied child across the right edge",
       {{glowOf(10)}, {}, true},
       180,
       80,
       80,
       80},
      {"blurred child inside a shadowed object across the top edge",
       {{shadowOf(6, 6)}, {blurOf(12)}, false},
       80,
       -20,
       80,
       80},
  };
  for (const Case& c : cases) {
    draw(c.scene, c.inX, c.inY);
    const std::vector<uint8_t> inside = frame.pixels();
    // The object inside must differ from a blank frame, or the comparison proves nothing.
    int painted = 0;
    for (size_t i = 0; i < inside.size(); i += 4) painted += inside[i + 1] != 255;
    EXPECT_GT(painted, 1000) << c.name;
    draw(c.scene, c.offX, c.offY);
    const int dx = int(c.inX - c.offX), dy = int(c.inY - c.offY);
    int differing = 0, shown = 0;
    for (int y = 0; y < frame.height(); ++y)
      for (int x = 0; x < frame.width(); ++x) {
        const int sx = x + dx, sy = y + dy;
        if (sx < 0 || sy < 0 || sx >= frame.width() || sy >= frame.height()) continue;
        const uint8_t* want = &inside[(size_t(sy) * frame.width() + sx) * 4];
        const Pixel got = frame.at(x, y);
        shown += got.g != 255;
        if (!near(got, Pixel{want[0], want[1], want[2], want[3]}, 1)) {
          if (differing == 0) ADD_FAILURE() << c.name << ": first difference at " << x << ", " << y;
          ++differing;
        }
      }
    EXPECT_EQ(differing, 0) << c.name;
    EXPECT_GT(shown, 100) << c.name;  // something of it is in view
  }
}

// A huge object under a huge blur, or a shadow thrown from very far, would need a layer past the
// budget: one logged error, and its filters see what lies in the view (the object still drawn).
TEST_F(FilterLayers, LayersPastTheBudgetAreCutToTheViewOnce) {
  REQUIRE_GL(frame);
  LogCapture log;
  auto huge = rectShape(-2000000, -2000000, 2000000, 2000000, solid(255, 0, 0));
  const FilterList hostile[] = {{blurOf(255, 15)}, {shadowOf(1e7f, 255)}};
  for (int round = 0; round < 2; ++round)
    for (const FilterList& filters : hostile) {
      frame.clear();
      renderer.beginDisplay(frame.params());
      renderer.pushFilters(filters, TwipsRect{-2000000, 2000000, -2000000, 2000000});
      renderer.drawShape(*huge, Matrix(), ColorTransform(), 0);
      renderer.popFilters();
      finish();
      // The blur fades towards the view's edges, as if nothing lay beyond them; the far shadow
      // lands nowhere near.
      const Pixel centre = frame.at(100, 100);
      EXPECT_EQ(centre.r, 255);
      EXPECT_LT(centre.g, 255);
      if (filters[0].kind == Filter::Kind::DropShadow) {
        EXPECT_TRUE(near(centre, Pixel{255, 0, 0, 255}, 0));
      }
    }
  EXPECT_EQ(log.count("over the budget"), 1u);
  // A shadow from 2,000 px beyond the left edge is within it and still reaches the view.
  Scene far{{shadowOf(2030, 2)}, {}, false};
  draw(far, -2020, 80);
  EXPECT_TRUE(near(frame.at(30, 100), Pixel{0, 0, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(5, 100), kWhite, 0));
  EXPECT_EQ(log.count("over the budget"), 1u);
}

// Filtered objects of different sizes, one moving by a fraction of a pixel each frame, share the
// targets kept from the frames before: a steady frame allocates nothing.
TEST_F(FilterLayers, SteadyFramesOfFilteredObjectsAllocateNothing) {
  REQUIRE_GL(frame);
  auto small = rectShape(200, 200, 600, 600, solid(255, 0, 0));
  auto large = rectShape(1000, 1000, 3600, 3000, solid(0, 0, 255));
  const FilterList shadow{shadowOf(5, 4)}, glow{glowOf(6)};
  auto drawFrame = [&](int n) {
    const Matrix moved{1, 0, 0, 1, float(n % 4) * 7, 0};
    renderer.beginDisplay(frame.params());
    renderer.pushFilters(shadow,
                         TwipsRect{200 + Twips(n % 4) * 7, 600 + Twips(n % 4) * 7, 200, 600});
    renderer.drawShape(*small, moved, ColorTransform(), 0);
    renderer.popFilters();
    renderer.pushFilters(glow, TwipsRect{1000, 3600, 1000, 3000});
    renderer.pushBlendMode(BlendMode::Screen);
    renderer.drawShape(*large, Matrix(), ColorTransform(), 0);
    renderer.popBlendMode();
    renderer.popFilters();
    finish(false);
  };
  for (int n = 0; n < 8; ++n) drawFrame(n);
  frame.gl().finish();
  startCountingAllocations();
  for (int n = 8; n < 12; ++n) drawFrame(n);
  EXPECT_EQ(stopCountingAllocations(), 0);
  frame.read();
  EXPECT_TRUE(near(frame.at(25, 25), Pixel{255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(120, 100), Pixel{0, 0, 255, 255}, 0));
}

// A bitmap cache's group is drawn without the transform and composited through it: half alpha
// shows only the top of two overlapping squares. A transform that adds alpha would show the
// layer's empty pixels, and a mask's shapes are coverage only: no group for those, the caller
// draws as usual.
TEST_F(FilterLayers, BitmapCacheGroupsAreCompositedThroughTheirColourTransform) {
  REQUIRE_GL(frame);
  auto red = rectShape(200, 200, 1400, 1000, solid(255, 0, 0));
  auto blue = rectShape(1000, 200, 2200, 1000, solid(0, 0, 255));
  ColorTransform half;
  half.mul[3] = 0.5f;
  ColorTransform addsAlpha = half;
  addsAlpha.add[3] = 40;
  struct Case {
    const char* name;
    ColorTransform cx;
    bool inMask, grouped;
  };
  for (const Case& c :
       {Case{"half alpha", half, false, true}, Case{"adds alpha", addsAlpha, false, false},
        Case{"inside a mask", half, true, false}}) {
    frame.clear();
    renderer.beginDisplay(frame.params());
    if (c.inMask) renderer.beginMask();
    const bool grouped = renderer.pushBitmapCache(TwipsRect{200, 2200, 200, 1000}, c.cx);
    EXPECT_EQ(grouped, c.grouped) << c.name;
    if (grouped) {
      renderer.drawShape(*red, Matrix(), ColorTransform(), 0);
      renderer.drawShape(*blue, Matrix(), ColorTransform(), 0);
      renderer.popBitmapCache();
    }
    if (c.inMask) renderer.endMaskShapes();
    finish();
    if (grouped) {
      EXPECT_TRUE(near(frame.at(60, 30), Pixel{128, 128, 255, 255}, 1)) << c.name;
      EXPECT_TRUE(near(frame.at(30, 30), Pixel{255, 128, 128, 255}, 1)) << c.name;
      EXPECT_TRUE(near(frame.at(120, 30), kWhite, 0)) << c.name;
    }
  }
}

// The frame's pass budget counts pixels: small objects' passes over layers of their own size
// count for little, so 60 of them with 9 passes each (past 512 passes) all get their filters;
// the view-sized passes of objects of unknown extent stay bounded as before.
TEST_F(FilterLayers, SmallLayersCountForLittleInTheFramesPassBudget) {
  REQUIRE_GL(frame);
  Filter swap;
  swap.kind = Filter::Kind::ColorMatrix;
  const float m[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  std::copy(m, m + 20, swap.matrix);
  const FilterList nine(9, swap);  // an odd number of swaps: red shows blue
  LogCapture log;
  auto dot = rectShape(0, 0, 200, 200, solid(255, 0, 0));
  auto drawDots = [&](bool known) {
    frame.clear();
    renderer.beginDisplay(frame.params());
    for (int i = 0; i < 60; ++i) {
      const Twips x = Twips(i % 10) * 400, y = Twips(i / 10) * 400;
      const Matrix at{1, 0, 0, 1, float(x), float(y)};
      renderer.pushFilters(nine, known ? TwipsRect{x, x + 200, y, y + 200} : TwipsRect{});
      renderer.drawShape(*dot, at, ColorTransform(), 0);
      renderer.popFilters();
    }
    finish();
  };
  drawDots(true);
  for (int i = 0; i < 60; ++i)
    EXPECT_TRUE(near(frame.at((i % 10) * 20 + 5, (i / 10) * 20 + 5), Pixel{0, 0, 255, 255}, 1))
        << "dot " << i;
  EXPECT_FALSE(log.contains("passes in one frame"));
  drawDots(false);
  EXPECT_TRUE(near(frame.at(5, 5), Pixel{0, 0, 255, 255}, 1));
  EXPECT_TRUE(near(frame.at(185, 105), Pixel{255, 0, 0, 255}, 1));  // the 60th: left out
  EXPECT_EQ(log.count("passes in one frame left out"), 1u);
}

}  // namespace
