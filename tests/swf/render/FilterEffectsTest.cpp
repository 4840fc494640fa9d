// Bevels, gradient glows and bevels and convolutions drawn on headless frames: pixel probes
// around a red square through one filter at a time.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"
#include "swf/render/FilterPasses.h"
#include "swf/render/FilterRamp.h"
#include "swf/render/GlRenderer.h"

using namespace swftest;
using swf::render::GlRenderer;

namespace {

const Pixel kWhite{255, 255, 255, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

// A red square over x, y 50..100 px (pixels 50..99) on white, drawn through `filters`.
class FilterEffects : public ::testing::Test {
 protected:
  void drawFiltered(const FilterList& filters) {
    frame.clear();
    renderer.beginDisplay(frame.params());
    renderer.pushFilters(filters);
    renderer.drawShape(*square, Matrix(), ColorTransform(), 0);
    renderer.popFilters();
    renderer.endDisplay();
    frame.read();
  }
  GlFrame frame;
  GlRenderer renderer;
  std::shared_ptr<ShapeDef> square = rectShape(1000, 1000, 2000, 2000, solid(255, 0, 0));
};

// A 30-pixel box: across the screen 29 pixels and half of each next one, down the screen 30
// whole pixels, one more below the pixel than above it. Each pass's mean is cut down to a whole
// level (red alpha a over white leaves green at 255 - a).
TEST_F(FilterEffects, BlurBoxesAreWholeLevelsAndEvenOnesCentredARowDown) {
  REQUIRE_GL(frame);
  Filter across;
  across.kind = Filter::Kind::Blur;
  across.blurX = 30;
  across.blurY = 1;
  drawFiltered({across});
  struct Probe {
    int x, y, green;
  };
  // x 113 sees pixel 99 whole and 98 half: 1.5 / 30 of 255 is 12.75, cut to 12.
  for (const Probe& p : {Probe{113, 75, 243}, Probe{114, 75, 251}, Probe{115, 75, 255},
                         Probe{36, 75, 243}, Probe{35, 75, 251}, Probe{34, 75, 255}})
    EXPECT_EQ(frame.at(p.x, p.y).g, p.green) << "across, x " << p.x;
  Filter down = across;
  down.blurX = 1;
  down.blurY = 30;
  drawFiltered({down});
  // Down the screen the same box is centred a row lower: row y averages rows y - 14 .. y + 16,
  // the end rows half weighted, so the square's rows 50..99 reach up to 34 and down to 113.
  for (const Probe& p : {Probe{75, 33, 255}, Probe{75, 34, 251}, Probe{75, 35, 243},
                         Probe{75, 112, 243}, Probe{75, 113, 251}, Probe{75, 114, 255}})
    EXPECT_EQ(frame.at(p.x, p.y).g, p.green) << "down, y " << p.y;
}

// Bevels lit from the left (angle 0, 2 px): green highlight on the left edges, blue shadow on
// the right, no blur. A gradient bevel whose ramp is highlight, clear, shadow draws the same.
TEST_F(FilterEffects, BevelsHighlightOneSideAndShadeTheOther) {
  REQUIRE_GL(frame);
  Filter bevel;
  bevel.kind = Filter::Kind::Bevel;
  bevel.highlight = RGBA{0, 255, 0, 255};
  bevel.color = RGBA{0, 0, 255, 255};
  bevel.distance = 2;
  bevel.blurX = bevel.blurY = 1;
  Filter gradient = bevel;
  gradient.kind = Filter::Kind::GradientBevel;
  gradient.gradientColors = {RGBA{0, 255, 0, 255}, RGBA{0, 0, 0, 0}, RGBA{0, 0, 255, 255}};
  gradient.gradientRatios = {0, 128, 255};
  struct Case {
    const char* name;
    bool inner, onTop, knockout;
    // Probes at x = 48 and 51 (left edge, outside and in), 75 (centre), 97, 98 and 101 (right).
    Pixel at48, at51, at75, at97, at98, at101;
  };
  const Case cases[] = {
      {"inner", true, false, false, kWhite, kGreen, kRed, kRed, kBlue, kWhite},
      {"outer", false, false, false, kGreen, kRed, kRed, kRed, kRed, kBlue},
      {"full", false, true, false, kGreen, kGreen, kRed, kRed, kBlue, kBlue},
      {"inner knockout", true, false, true, kWhite, kGreen, kWhite, kWhite, kBlue, kWhite},
      {"outer knockout", false, false, true, kGreen, kWhite, kWhite, kWhite, kWhite, kBlue},
  };
  for (Filter f : {bevel, gradient})
    for (const Case& c : cases) {
      f.inner = c.inner;
      f.onTop = c.onTop;
      f.knockout = c.knockout;
      drawFiltered({f});
      const char* kind = f.kind == Filter::Kind::Bevel ? "bevel " : "gradient bevel ";
      EXPECT_TRUE(near(frame.at(48, 75), c.at48, 2)) << kind << c.name;
      EXPECT_TRUE(near(frame.at(51, 75), c.at51, 2)) << kind << c.name;
      EXPECT_TRUE(near(frame.at(75, 75), c.at75, 2)) << kind << c.name;
      EXPECT_TRUE(near(frame.at(97, 75), c.at97, 2)) << kind << c.name;
      EXPECT_TRUE(near(frame.at(98, 75), c.at98, 2)) << kind << c.name;
      EXPECT_TRUE(near(frame.at(101, 75), c.at101, 2)) << kind << c.name;
      // Along the light the top edge has as much on both sides: no bevel there.
      EXPECT_TRUE(near(frame.at(75, 51), c.at75, 2)) << kind << c.name;
    }

  // Strength scales the difference: two thirds of a step (a 3-px blur) at strength 3 is a
  // full one.
  bevel.inner = true;
  bevel.onTop = bevel.knockout = false;
  bevel.blurX = bevel.blurY = 3;
  drawFiltered({bevel});
  const int weak = frame.at(98, 75).b;
  bevel.strength = 3;
  drawFiltered({bevel});
  EXPECT_NEAR(weak, 170, 3);
  EXPECT_TRUE(near(frame.at(98, 75), kBlue, 2));
}

// A gradient glow colours by how much of the blurred object reaches a pixel: blue where it is
// half there (just outside the edge), the ramp's clear yellow end far out.
TEST_F(FilterEffects, GradientGlowLooksItsColourUpByTheBlurredAlpha) {
  REQUIRE_GL(frame);
  Filter glow;
  glow.kind = Filter::Kind::GradientGlow;
  glow.gradientColors = {RGBA{255, 255, 0, 0}, RGBA{0, 0, 255, 255}, RGBA{255, 0, 0, 255}};
  glow.gradientRatios = {0, 128, 255};
  glow.blurX = glow.blurY = 10;
  drawFiltered({glow});
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 0));
  const Pixel edge = frame.at(100, 75), far = frame.at(104, 75);
  EXPECT_GT(edge.b - edge.r, 100);
  EXPECT_GT(far.r, far.b);
  EXPECT_TRUE(near(frame.at(110, 75), kWhite, 0));
  // Inner: the ramp is looked up by the part of the blur that misses, inside the object only.
  glow.inner = true;
  drawFiltered({glow});
  EXPECT_TRUE(near(frame.at(101, 75), kWhite, 0));
  EXPECT_GT(frame.at(50, 75).b, 150);  // half the box misses at the edge: blue
}

TEST_F(FilterEffects, ConvolutionsWeighNeighboursWithinTheObject) {
  REQUIRE_GL(frame);
  Filter conv;
  conv.kind = Filter::Kind::Convolution;
  conv.matrixX = conv.matrixY = 3;
  // Each pixel takes its right neighbour's colour: the square's left edge moves in by one pixel
  // and the right edge reads beyond the object's region, where clamp repeats the edge and
  // otherwise the default colour shows.
  conv.kernel = {0, 0, 0, 0, 0, 1, 0, 0, 0};
  conv.defaultColor = RGBA{0, 255, 0, 255};
  drawFiltered({conv});
  EXPECT_TRUE(near(frame.at(49, 75), kWhite, 0));
  EXPECT_TRUE(near(frame.at(50, 75), kRed, 0));
  EXPECT_TRUE(near(frame.at(99, 75), kRed, 0));
  EXPECT_TRUE(near(frame.at(100, 75), kWhite, 0));  // nothing is drawn outside the region
  conv.clamp = false;
  drawFiltered({conv});
  EXPECT_TRUE(near(frame.at(99, 75), kGreen, 0));
  EXPECT_TRUE(near(frame.at(98, 75), kRed, 0));
  // Rows run down the screen: a kernel that takes the pixel below shows the default colour along
  // the bottom edge.
  conv.kernel = {0, 0, 0, 0, 0, 0, 0, 1, 0};
  drawFiltered({conv});
  EXPECT_TRUE(near(frame.at(75, 99), kGreen, 0));
  EXPECT_TRUE(near(frame.at(75, 50), kRed, 0));

  // The divisor and bias; preserve-alpha works on straight colour and keeps each pixel's alpha.
  conv.clamp = true;
  conv.kernel = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  struct Case {
    float divisor, bias;
    bool preserveAlpha;
    Pixel centre;
  };
  const Case cases[] = {
      {2, 0, false, Pixel{255, 128, 128, 255}},  // half of everything: translucent red
      {2, 0, true, Pixel{128, 0, 0, 255}},       // half the colour, opaque
      {1, 128, true, Pixel{255, 128, 128, 255}},
      {0, 0, false, kRed},  // a zero divisor divides by one
  };
  for (const Case& c : cases) {
    conv.divisor = c.divisor;
    conv.bias = c.bias;
    conv.preserveAlpha = c.preserveAlpha;
    drawFiltered({conv});
    EXPECT_TRUE(near(frame.at(75, 75), c.centre, 2))
        << "divisor " << c.divisor << " bias " << c.bias << " preserve " << c.preserveAlpha;
  }

  // A kernel past what one pass takes leaves the object as it is, logged once.
  LogCapture log;
  conv.matrixX = conv.matrixY = 17;
  conv.kernel.assign(17 * 17, 0.0f);
  drawFiltered({conv});
  drawFiltered({conv});
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 0));
  EXPECT_EQ(log.count("convolution 17x17 not drawn"), 1u);
}

// Colour matrices that swap red and blue, one pass each: an odd number run shows blue. Past the
// frame's budget the rest are left out, logged once, and the next frame has a budget anew.
TEST_F(FilterEffects, AFrameRunsABoundedNumberOfFilterPasses) {
  REQUIRE_GL(frame);
  Filter swap;
  swap.kind = Filter::Kind::ColorMatrix;
  const float m[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  std::copy(m, m + 20, swap.matrix);
  LogCapture log;
  const int budget = swf::render::FilterPasses::kMaxPassesPerDisplay;
  drawFiltered(FilterList(size_t(budget - 1), swap));
  EXPECT_TRUE(near(frame.at(75, 75), kBlue, 1));
  EXPECT_FALSE(log.contains("passes in one frame"));
  drawFiltered(FilterList(size_t(budget + 1), swap));
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 1));
  drawFiltered(FilterList(size_t(budget + 1), swap));
  EXPECT_EQ(log.count("passes in one frame left out"), 1u);
  drawFiltered({swap});
  EXPECT_TRUE(near(frame.at(75, 75), kBlue, 1));
}

TEST(FilterRamp, BevelsFadeEachColourToClearAtTheMiddle) {
  Filter bevel;
  bevel.kind = Filter::Kind::Bevel;
  bevel.highlight = RGBA{255, 255, 255, 255};
  bevel.color = RGBA{0, 0, 255, 128};
  uint8_t ramp[256 * 4];
  swf::render::buildFilterRamp(bevel, ramp);
  auto texel = [&](int t) {
    return std::vector<int>{ramp[t * 4], ramp[t * 4 + 1], ramp[t * 4 + 2], ramp[t * 4 + 3]};
  };
  EXPECT_EQ(texel(0), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(texel(64), (std::vector<int>{128, 128, 128, 128}));  // premultiplied, no tint
  EXPECT_EQ(texel(128), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(texel(255), (std::vector<int>{0, 0, 128, 128}));
  // A gradient glow's records in file order; a filter without a ramp of its own is all clear.
  Filter glow;
  glow.kind = Filter::Kind::GradientGlow;
  glow.gradientColors = {RGBA{255, 0, 0, 255}, RGBA{0, 255, 0, 255}};
  glow.gradientRatios = {100, 200};
  swf::render::buildFilterRamp(glow, ramp);
  EXPECT_EQ(texel(50), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(texel(150), (std::vector<int>{128, 128, 0, 255}));
  EXPECT_EQ(texel(250), (std::vector<int>{0, 255, 0, 255}));
  Filter blur;
  swf::render::buildFilterRamp(blur, ramp);
  EXPECT_EQ(texel(200), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
