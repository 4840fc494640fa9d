// Where filtered and bitmap-cached objects land on the pixel grid at each stage quality: a red
// square placed at fractional positions, drawn plain, cached and filtered on headless frames.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"
#include "swf/render/GlRenderer.h"

using namespace swftest;
using swf::render::GlRenderer;

namespace {

enum class Drawn { Plain, Cached, Filtered };

class BitmapOrigin : public ::testing::Test {
 protected:
  // The square over 0.2..10.2 px of its own space placed at (x, y) twips, on white; `origin`
  // false draws a cached or filtered one without telling the renderer where its bitmap lies.
  void draw(StageQuality quality, Drawn how, Twips x, Twips y, bool origin = true) {
    DisplayParams params = frame.params();
    params.quality = quality;
    Matrix m;
    m.tx = float(x);
    m.ty = float(y);
    // A blur of one pixel changes nothing, but the object still goes through its own layer.
    Filter none;
    none.kind = Filter::Kind::Blur;
    none.blurX = none.blurY = 1;
    const FilterList filters{none};
    frame.clear();
    renderer.beginDisplay(params);
    origin = origin && how != Drawn::Plain;
    if (origin) renderer.pushBitmapOrigin(m);
    if (how == Drawn::Filtered)
      renderer.pushFilters(filters, TwipsRect{x + 4, x + 204, y + 4, y + 204});
    renderer.drawShape(*square, m, ColorTransform(), 0);
    if (how == Drawn::Filtered) renderer.popFilters();
    if (origin) renderer.popBitmapOrigin();
    renderer.endDisplay();
    frame.read();
  }
  // The first and last red column across row `line`, and the first and last row down column
  // `line`.
  void redSpan(int line, int out[4]) const {
    out[0] = out[2] = 1000;
    out[1] = out[3] = -1000;
    for (int i = 0; i < frame.width(); ++i) {
      const Pixel across = frame.at(i, line), down = frame.at(line, i);
      if (across.r == 255 && across.g == 0) out[0] = std::min(out[0], i), out[1] = i;
      if (down.r == 255 && down.g == 0) out[2] = std::min(out[2], i), out[3] = i;
    }
  }
  GlFrame frame;
  GlRenderer renderer;
  std::shared_ptr<ShapeDef> square = rectShape(4, 4, 204, 204, solid(255, 0, 0));
};

// At low quality a cached or filtered object is drawn from its origin cut down to whole pixels
// (towards lower values, negative ones too) and half a pixel on, right and down; a plain one
// where it lies. The square's sides never fall on a pixel centre, so no tie rule decides.
TEST_F(BitmapOrigin, LowQualityCachedObjectsStartHalfAPixelPastTheirWholePixelOrigin) {
  REQUIRE_GL(frame);
  struct Case {
    Drawn how;
    Twips x, y;
    int first, last;  // red pixels across and down
  };
  // 101 twips is 5.05 px: drawn at 5.5 the square covers 5.7..15.7, at 5.05 5.25..15.25.
  const Case cases[] = {
      {Drawn::Plain, 101, 101, 5, 14},    {Drawn::Cached, 101, 101, 6, 15},
      {Drawn::Filtered, 101, 101, 6, 15}, {Drawn::Cached, 140, 140, 8, 17},
      {Drawn::Cached, 119, 119, 6, 15},   {Drawn::Plain, -19, -19, 0, 8},
      {Drawn::Cached, -19, -19, 0, 9},
  };
  for (const Case& c : cases) {
    draw(StageQuality::Low, c.how, c.x, c.y);
    int span[4];
    redSpan(c.first + 4, span);
    const char* how = c.how == Drawn::Plain    ? "plain"
                      : c.how == Drawn::Cached ? "cached"
                                               : "filtered";
    EXPECT_EQ(span[0], c.first) << how << " at " << c.x << " twips, across";
    EXPECT_EQ(span[1], c.last) << how << " at " << c.x << " twips, across";
    EXPECT_EQ(span[2], c.first) << how << " at " << c.y << " twips, down";
    EXPECT_EQ(span[3], c.last) << how << " at " << c.y << " twips, down";
  }
}

// Anti-aliased qualities draw a cached or filtered object where it lies: its bitmap's origin
// moves nothing.
TEST_F(BitmapOrigin, OtherQualitiesLeaveCachedObjectsWhereTheyLie) {
  REQUIRE_GL(frame);
  for (StageQuality q : {StageQuality::Medium, StageQuality::High, StageQuality::Best})
    for (Drawn how : {Drawn::Cached, Drawn::Filtered}) {
      draw(q, how, 101, 101, false);
      const std::vector<uint8_t> unplaced = frame.pixels();
      draw(q, how, 101, 101);
      EXPECT_EQ(frame.pixels(), unplaced)
          << "quality " << int(q) << (how == Drawn::Cached ? ", cached" : ", filtered");
    }
}

}  // namespace
