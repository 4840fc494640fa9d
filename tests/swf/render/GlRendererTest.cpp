// Pixel probes on headless frames drawn by the GL renderer from shapes built in the test.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "RenderTestSupport.h"
#include "engine/graphics/GpuState.h"
#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "swf/render/GlRenderer.h"
#include "tests/swf/support/SwfTestSupport.h"

using namespace swftest;
using swf::render::FillBatch;
using swf::render::GlRenderer;

namespace {

const Pixel kWhite{255, 255, 255, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

class GlRendererTest : public ::testing::Test {
 protected:
  void draw(const ShapeDef& shape, const Matrix& m = Matrix(),
            const ColorTransform& cx = ColorTransform(), float scale = 1.0f) {
    frame.clear();
    renderer.beginDisplay(frame.params(scale));
    renderer.drawShape(shape, m, cx, 0);
    renderer.endDisplay();
    frame.read();
  }
  // Draws `shape` alone at stage quality `quality` through `with` (the fixture's renderer or
  // another) and reads the frame.
  void drawAt(StageQuality quality, const ShapeDef& shape, GlRenderer& with,
              const Matrix& m = Matrix()) {
    DisplayParams params = frame.params();
    params.quality = quality;
    frame.clear();
    with.beginDisplay(params);
    with.drawShape(shape, m, ColorTransform(), 0);
    with.endDisplay();
    frame.read();
  }
  // The frame `draw` makes through `with`, batching nothing: what batched drawing must match.
  template <typename Draw>
  std::vector<uint8_t> unbatched(GlRenderer& with, Draw&& draw) {
    with.setBatching(false);
    draw(with);
    return frame.pixels();
  }
  GlFrame frame;
  GlRenderer renderer;
};

// A circle of radius r (twips) around (cx, cy) from eight quadratic edges.
Path circlePath(float cx, float cy, float r, uint16_t fill1) {
  Path p;
  p.fill1 = fill1;
  p.startX = Twips(cx + r);
  p.startY = Twips(cy);
  const float pi = 3.14159265f;
  for (int k = 0; k < 8; ++k) {
    float a1 = (k + 1) * pi / 4, am = (k + 0.5f) * pi / 4;
    float rc = r / std::cos(pi / 8);
    Edge e;
    e.curve = true;
    e.controlX = Twips(std::lround(cx + rc * std::cos(am)));
    e.controlY = Twips(std::lround(cy + rc * std::sin(am)));
    e.anchorX = Twips(std::lround(cx + r * std::cos(a1)));
    e.anchorY = Twips(std::lround(cy + r * std::sin(a1)));
    p.edges.push_back(e);
  }
  return p;
}

TEST_F(GlRendererTest, RedSquareLandsWhereTheNodeMatrixPutsIt) {
  REQUIRE_GL(frame);
  // 100x100 px at the frame centre: twips 1000..3000 of a 4000-twip frame.
  draw(*rectShape(1000, 1000, 3000, 3000, solid(255, 0, 0)));
  EXPECT_TRUE(near(frame.at(100, 100), kRed, 0));
  EXPECT_TRUE(near(frame.at(51, 51), kRed, 0));
  EXPECT_TRUE(near(frame.at(148, 148), kRed, 0));
  EXPECT_TRUE(near(frame.at(48, 100), kWhite, 0));
  EXPECT_TRUE(near(frame.at(100, 152), kWhite, 0));
  // The movie's y axis points down on screen: a square in the movie's top-left corner shows at
  // the image's top-left.
  draw(*rectShape(0, 0, 1000, 1000, solid(255, 0, 0)));
  EXPECT_TRUE(near(frame.at(10, 10), kRed, 0));
  EXPECT_TRUE(near(frame.at(10, 190), kWhite, 0));
  // The node's scale doubles it around the node position.
  draw(*rectShape(1000, 1000, 3000, 3000, solid(255, 0, 0)), Matrix(), ColorTransform(), 2.0f);
  EXPECT_TRUE(near(frame.at(2, 2), kRed, 0));
  EXPECT_TRUE(near(frame.at(197, 197), kRed, 0));
}

TEST_F(GlRendererTest, EdgeCoverageIsExactForPixelAlignedEdgesAndNoneAtLowQuality) {
  REQUIRE_GL(frame);
  // A red square from x 50 px to a right edge near column 150 over white: each pixel gets the
  // share of its area inside the edge (its centre a distance d past the edge: 1/2 - d, clamped).
  struct Case {
    Twips right;     // the edge, twips (20 per pixel)
    int greenAt150;  // green of pixel 150 (centre 150.5 px): 255 x (1 - coverage)
    int greenAt149;
  };
  const Case cases[] = {
      {3000, 255, 0},    // on the boundary of 149 and 150: nothing painted beyond it
      {3005, 191, 0},    // 150.25 px: pixel 150 a quarter covered
      {3010, 128, 0},    // 150.5 px: half
      {2990, 255, 128},  // 149.5 px: pixel 149 centred on the edge, half covered
      {2995, 255, 64},   // 149.75 px: pixel 149 three quarters covered
  };
  for (const Case& c : cases) {
    auto shape = rectShape(1000, 1000, c.right, 3000, solid(255, 0, 0));
    draw(*shape);
    EXPECT_NEAR(frame.at(150, 100).g, c.greenAt150, 8) << "edge at " << c.right;
    EXPECT_NEAR(frame.at(149, 100).g, c.greenAt149, 8) << "edge at " << c.right;
    EXPECT_TRUE(near(frame.at(151, 100), kWhite, 0)) << "edge at " << c.right;
    EXPECT_TRUE(near(frame.at(120, 100), kRed, 0)) << "edge at " << c.right;
  }
  // At low quality every pixel is all or nothing, decided at its centre: 150.25 px leaves 150
  // white, 150.75 px paints it.
  for (Twips right : {Twips(3005), Twips(3015)}) {
    auto shape = rectShape(1000, 1000, right, 3000, solid(255, 0, 0));
    GlRenderer sharp;
    drawAt(StageQuality::Low, *shape, sharp);
    EXPECT_EQ(frame.at(150, 100).g, right == 3005 ? 255 : 0) << "edge at " << right;
    EXPECT_EQ(frame.at(149, 100).g, 0);
  }
  // A mask has no coverage: it takes the pixels whose centres lie inside its outline, however
  // near the edge (149.75 px: pixel 149's centre a quarter of a pixel inside, 150's outside).
  for (Twips right : {Twips(2995), Twips(3005)}) {
    auto mask = rectShape(1000, 1000, right, 3000, solid(0, 0, 0));
    auto content = rectShape(0, 0, 4000, 4000, solid(255, 0, 0));
    frame.clear();
    renderer.beginDisplay(frame.params());
    renderer.beginMask();
    renderer.drawShape(*mask, Matrix(), ColorTransform(), 0);
    renderer.endMaskShapes();
    renderer.drawShape(*content, Matrix(), ColorTransform(), 0);
    renderer.popMask();
    renderer.endDisplay();
    frame.read();
    EXPECT_TRUE(near(frame.at(149, 100), kRed, 0)) << "mask edge at " << right;
    EXPECT_TRUE(near(frame.at(right == 2995 ? 150 : 151, 100), kWhite, 0))
        << "mask edge at " << right;
  }
  // The same renderer switching quality keeps a mesh for each.
  auto shape = rectShape(1000, 1000, 3005, 3000, solid(255, 0, 0));
  draw(*shape);
  EXPECT_NEAR(frame.at(150, 100).g, 191, 8);
  drawAt(StageQuality::Low, *shape, renderer);
  EXPECT_EQ(frame.at(150, 100).g, 255);
}

TEST_F(GlRendererTest, LowQualityEdgesAreDecidedOnAGridOfA256thOfAPixel) {
  REQUIRE_GL(frame);
  // Two glyph edges from Flash's renders, moved by whole pixels: in twips a pixel centre lies
  // exactly on the first and 0.005 twips outside the second, yet Flash paints both pixels,
  // as their ends put on the grid of 1/256 pixel (x 12.8 per twip) leave the centres inside.
  struct Case {
    Twips topX, topY, bottomX, bottomY;  // the shape's right edge
    int x, y;                            // the pixel
  };
  const Case cases[] = {{382, 176, 252, 1111, 16, 27}, {237, 223, 175, 639, 11, 13}};
  for (const Case& c : cases) {
    auto shape = shapeOf(
        {solid(255, 0, 0)},
        {polygon({{0, c.topY}, {c.topX, c.topY}, {c.bottomX, c.bottomY}, {0, c.bottomY}}, 0, 1)});
    drawAt(StageQuality::Low, *shape, renderer);
    EXPECT_EQ(frame.at(c.x, c.y).g, 0) << "pixel " << c.x << "," << c.y;
    EXPECT_EQ(frame.at(c.x + 1, c.y).g, 255) << "pixel right of " << c.x << "," << c.y;
  }
}

TEST_F(GlRendererTest, LowQualityMeshesFollowWholePixelMoves) {
  REQUIRE_GL(frame);
  // At low quality a mesh is the exact pixels of one placement. A move by whole pixels keeps
  // every pixel decision, so the mesh is reused and draws the same pixels moved; a move within
  // a pixel is a new placement.
  auto disc = shapeOf({solid(255, 0, 0)}, {circlePath(1007, 993, 517, 1)});
  auto covered = [&](int dx, int dy) {
    std::vector<bool> out;
    for (int y = 20; y < 90; ++y)
      for (int x = 20; x < 90; ++x) out.push_back(frame.at(x + dx, y + dy).g == 0);
    return out;
  };
  auto at = [](Twips tx, Twips ty) {
    Matrix m;
    m.tx = tx;
    m.ty = ty;
    return m;
  };
  drawAt(StageQuality::Low, *disc, renderer, at(0, 0));
  const std::vector<bool> first = covered(0, 0);
  const uint64_t made = renderer.stats().tessellations;
  drawAt(StageQuality::Low, *disc, renderer, at(60, -40));  // 3 px right, 2 px up
  EXPECT_EQ(renderer.stats().tessellations, made);
  EXPECT_EQ(covered(3, -2), first);
  drawAt(StageQuality::Low, *disc, renderer, at(67, -40));  // a third of a pixel further
  EXPECT_EQ(renderer.stats().tessellations, made + 1);

  // Slow moves make a placement a frame; a shape keeps the recent ones, not every one.
  for (Twips tx = 1; tx <= 19; ++tx) drawAt(StageQuality::Low, *disc, renderer, at(tx, 0));
  const uint64_t afterMoves = renderer.stats().tessellations;
  drawAt(StageQuality::Low, *disc, renderer, at(19, 0));
  EXPECT_EQ(renderer.stats().tessellations, afterMoves);  // the last placement is kept
  drawAt(StageQuality::Low, *disc, renderer, at(0, 0));
  EXPECT_EQ(renderer.stats().tessellations, afterMoves + 1);  // the first was let go

  // A shape cut at the window grown by its size is not reused far from where it was cut: moved
  // left by more than the window, what lay beyond the cut must still be painted.
  auto wide = rectShape(-100000, 1000, 12000, 3000, solid(255, 0, 0));  // to 600 px, 3x the window
  drawAt(StageQuality::Low, *wide, renderer, at(0, 0));
  drawAt(StageQuality::Low, *wide, renderer, at(-4200, 0));  // 210 px left: its end at 390 px
  EXPECT_EQ(frame.at(199, 100).g, 0);
  EXPECT_EQ(frame.at(0, 100).g, 0);
}

TEST_F(GlRendererTest, LowQualityStrokesDependOnlyOnWhereTheyLandOnTheScreen) {
  REQUIRE_GL(frame);
  // The same curved strokes on the screen, once from a shape drawn at its own size and once
  // from one two thirds as large drawn at 1.5 times its size (another mesh scale): at low quality
  // both paint the same pixels, their curves flattened on the screen, not in their own twips.
  auto strokes = [](int k) {
    Path p = circlePath(600, 600, 500, 0);
    p.line = 1;
    Path s;
    s.line = 1;
    s.startX = 100;
    s.startY = 1100;
    for (int i = 0; i < 3; ++i) {
      Edge e;
      e.curve = true;
      e.controlX = Twips(250 + 300 * i);
      e.controlY = Twips(i % 2 ? 1250 : 50);
      e.anchorX = Twips(400 + 300 * i);
      e.anchorY = 700;
      s.edges.push_back(e);
    }
    for (Path* q : {&p, &s}) {
      q->startX = Twips(q->startX * k);
      q->startY = Twips(q->startY * k);
      for (Edge& e : q->edges) {
        e.controlX = Twips(e.controlX * k);
        e.controlY = Twips(e.controlY * k);
        e.anchorX = Twips(e.anchorX * k);
        e.anchorY = Twips(e.anchorY * k);
      }
    }
    LineStyle style;
    style.width = Twips(20 * k);
    style.color = RGBA{0, 0, 0, 255};
    return shapeOf({}, {p, s}, {style});
  };
  drawAt(StageQuality::Low, *strokes(3), renderer);
  const std::vector<uint8_t> ownSize = frame.pixels();
  EXPECT_LT(frame.at(90, 15).r, 128);  // on top of the circle
  Matrix larger;
  larger.a = larger.d = 1.5f;
  drawAt(StageQuality::Low, *strokes(2), renderer, larger);
  EXPECT_EQ(frame.pixels(), ownSize);
}

TEST_F(GlRendererTest, BlendModesCompositeOntoWhatIsBelow) {
  REQUIRE_GL(frame);
  // An opaque (200, 100, 50) square over a (100, 150, 200) one, by mode, drawn through a layer
  // and (where GL blending can do it) shape by shape; expected values from the modes'
  // definitions on 0..255 channels.
  struct Case {
    BlendMode mode;
    Pixel expected;
    bool layerOnly;
  };
  const Case cases[] = {
      {BlendMode::Normal, {200, 100, 50, 255}, false},
      {BlendMode::Layer, {200, 100, 50, 255}, false},
      {BlendMode::Add, {255, 250, 250, 255}, false},
      {BlendMode::Subtract, {0, 50, 150, 255}, false},
      {BlendMode::Multiply, {78, 59, 39, 255}, false},
      {BlendMode::Screen, {222, 191, 211, 255}, false},
      {BlendMode::Lighten, {200, 150, 200, 255}, false},
      {BlendMode::Darken, {100, 100, 50, 255}, false},
      {BlendMode::Invert, {155, 105, 55, 255}, false},
      {BlendMode::Erase, {100, 150, 200, 255}, false},  // no layer below: shows nothing
      {BlendMode::Alpha, {100, 150, 200, 255}, false},
      {BlendMode::Difference, {100, 50, 150, 255}, true},
      {BlendMode::Overlay, {157, 127, 167, 255}, true},
      {BlendMode::Hardlight, {188, 118, 78, 255}, true},
  };
  auto below = rectShape(0, 0, 4000, 4000, solid(100, 150, 200));
  auto blended = rectShape(1000, 1000, 2000, 2000, solid(200, 100, 50));  // 50..100 px
  auto after = rectShape(2000, 1000, 3000, 2000, solid(200, 100, 50));    // 100..150 px
  for (bool layered : {true, false}) {
    renderer.setLayersEnabled(layered);
    for (const Case& c : cases) {
      if (c.layerOnly && !layered) continue;
      frame.clear();
      renderer.beginDisplay(frame.params());
      renderer.drawShape(*below, Matrix(), ColorTransform(), 0);
      renderer.pushBlendMode(c.mode);
      renderer.drawShape(*blended, Matrix(), ColorTransform(), 0);
      renderer.popBlendMode();
      renderer.drawShape(*after, Matrix(), ColorTransform(), 0);  // normal again after the pop
      renderer.pushBlendMode(c.mode);  // left open: composited at the end of the display
      renderer.endDisplay();
      frame.read();
      const Pixel got = frame.at(75, 75);
      EXPECT_TRUE(near(got, c.expected, 2)) << int(c.mode) << (layered ? " layered: " : ": ")
                                            << int(got.r) << "," << int(got.g) << "," << int(got.b);
      EXPECT_TRUE(near(frame.at(125, 75), Pixel{200, 100, 50, 255}, 0)) << int(c.mode);
      EXPECT_TRUE(near(frame.at(20, 20), Pixel{100, 150, 200, 255}, 0)) << int(c.mode);
    }
  }
}

TEST_F(GlRendererTest, BlendedObjectsCompositeAsOneGroupInsideTheMasksBelow) {
  REQUIRE_GL(frame);
  ColorTransform half;
  half.mul[3] = 0.5f;
  auto below = rectShape(0, 0, 4000, 4000, solid(50, 50, 50));
  auto left = rectShape(1000, 1000, 2500, 3000, solid(100, 0, 0));   // 50..125 px
  auto right = rectShape(1500, 1000, 3000, 3000, solid(100, 0, 0));  // 75..150 px
  auto maskShape = rectShape(0, 0, 4000, 2000, solid(0, 0, 0));      // rows 0..100 px
  frame.clear();
  renderer.beginDisplay(frame.params());
  renderer.drawShape(*below, Matrix(), ColorTransform(), 0);
  renderer.beginMask();
  renderer.drawShape(*maskShape, Matrix(), ColorTransform(), 0);
  renderer.endMaskShapes();
  // Two half-transparent squares added as one group: where they overlap the group is red 75
  // (100 over 100, both at half), so 50 + 75; alone 50 + 50. Shape by shape the overlap would
  // get both additions (150).
  renderer.pushBlendMode(BlendMode::Add);
  renderer.drawShape(*left, Matrix(), half, 0);
  renderer.drawShape(*right, Matrix(), half, 0);
  renderer.popBlendMode();
  renderer.popMask();
  renderer.endDisplay();
  frame.read();
  EXPECT_TRUE(near(frame.at(60, 80), Pixel{100, 50, 50, 255}, 2));
  EXPECT_TRUE(near(frame.at(100, 80), Pixel{125, 50, 50, 255}, 2));
  EXPECT_TRUE(near(frame.at(100, 120), Pixel{50, 50, 50, 255}, 0));  // outside the mask

  // Erase inside a layer cuts a hole in the layer's own content down to what lies below it.
  auto cover = rectShape(0, 0, 4000, 4000, solid(255, 0, 0));
  auto hole = rectShape(1000, 1000, 2000, 2000, solid(0, 0, 0));
  frame.clear();
  renderer.beginDisplay(frame.params());
  renderer.drawShape(*below, Matrix(), ColorTransform(), 0);
  renderer.pushBlendMode(BlendMode::Layer);
  renderer.drawShape(*cover, Matrix(), ColorTransform(), 0);
  renderer.pushBlendMode(BlendMode::Erase);
  renderer.drawShape(*hole, Matrix(), ColorTransform(), 0);
  renderer.popBlendMode();
  renderer.popBlendMode();
  renderer.endDisplay();
  frame.read();
  EXPECT_TRUE(near(frame.at(75, 75), Pixel{50, 50, 50, 255}, 0));
  EXPECT_TRUE(near(frame.at(125, 75), Pixel{255, 0, 0, 255}, 0));
}

TEST_F(GlRendererTest, MorphShapesDrawAtTheRatioTheTimelinePlacesThemWith) {
  REQUIRE_GL(frame);
  // The growing square placed halfway (a 150-px purple square), then moved to its end (200 px,
  // blue) on the next frame.
  using swftest::tag;
  auto bytes =
      swftest::fwsMovie(swftest::concat({tag(46, swftest::growingSquareMorph()),
                                         tag(26, {0x12, 1, 0, 1, 0, 0x00, 0x80}), tag(1, {}),
                                         tag(26, {0x11, 1, 0, 0xFF, 0xFF}), tag(1, {})}),
                        2);
  std::string error;
  auto def = parseMovie(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(def) << error;
  auto movie = MovieInstance::create(MovieDefinition::create(std::move(def)));
  ASSERT_TRUE(movie);
  setRenderer(&renderer);
  DisplayParams p = frame.params();
  auto show = [&](int f) {
    movie->gotoFrame(f);
    frame.clear();
    movie->display(p.matrix);
    frame.read();
  };
  show(0);
  EXPECT_TRUE(near(frame.at(140, 140), Pixel{128, 0, 127, 255}, 2));
  EXPECT_TRUE(near(frame.at(160, 140), kWhite, 0));
  show(1);
  EXPECT_TRUE(near(frame.at(160, 190), kBlue, 0));
  show(0);
  EXPECT_TRUE(near(frame.at(160, 140), kWhite, 0));
  setRenderer(nullptr);
}

TEST_F(GlRendererTest, FiltersBlurShadowGlowAndRecolourTheObject) {
  REQUIRE_GL(frame);
  // A red square over x, y 50..100 px on white, through one filter list at a time.
  auto square = rectShape(1000, 1000, 2000, 2000, solid(255, 0, 0));
  auto drawFiltered = [&](const FilterList& filters, float scale = 1.0f) {
    frame.clear();
    renderer.beginDisplay(frame.params(scale));
    renderer.pushFilters(filters);
    renderer.drawShape(*square, Matrix(), ColorTransform(), 0);
    renderer.popFilters();
    renderer.endDisplay();
    frame.read();
  };
  Filter blur;
  blur.kind = Filter::Kind::Blur;
  blur.blurX = blur.blurY = 20;  // a 20-px box
  drawFiltered({blur});
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 2));
  const int inside = frame.at(55, 75).g, outside = frame.at(105, 75).g;
  EXPECT_GT(inside, 20);  // red spread out: the edge softened on both sides
  EXPECT_LT(inside, 128);
  EXPECT_GT(outside, 128);
  EXPECT_LT(outside, 250);
  EXPECT_TRUE(near(frame.at(35, 75), kWhite, 0));
  EXPECT_TRUE(near(frame.at(115, 75), kWhite, 0));  // 15 px out: beyond the 10-px reach
  // Filters scale with the view: drawn twice as large (the square at 0..100 px), the blur
  // reaches twice as far, so 15 px out is still reddened.
  drawFiltered({blur}, 2.0f);
  EXPECT_LT(frame.at(115, 50).g, 250);
  EXPECT_TRUE(near(frame.at(135, 50), kWhite, 0));
  // Flash's box is whole pixels: a blur of 1 shown twice as large leaves the right edge (x = 100)
  // hard, one of 2 spreads it over exactly 3 pixels in thirds (green: 255 less the red's cover).
  Filter small = blur;
  for (const auto& [size, greens] : std::vector<std::pair<float, std::vector<int>>>{
           {1, {0, 0, 255, 255}}, {2, {0, 85, 170, 255}}}) {
    small.blurX = small.blurY = size;
    drawFiltered({small}, 2.0f);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(frame.at(98 + i, 50).g, greens[size_t(i)], 2)
          << "blur " << size << " x " << 98 + i;
  }

  // A hard black drop shadow 10 px to the right: under the object, knocked out, object hidden.
  Filter shadow;
  shadow.kind = Filter::Kind::DropShadow;
  shadow.color = RGBA{0, 0, 0, 255};
  shadow.distance = 10;
  shadow.angle = 0;
  const Pixel kBlack{0, 0, 0, 255};
  drawFiltered({shadow});
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 0));
  EXPECT_TRUE(near(frame.at(105, 75), kBlack, 0));
  EXPECT_TRUE(near(frame.at(45, 75), kWhite, 0));
  EXPECT_TRUE(near(frame.at(105, 45), kWhite, 0));
  shadow.knockout = true;
  drawFiltered({shadow});
  EXPECT_TRUE(near(frame.at(75, 75), kWhite, 0));
  EXPECT_TRUE(near(frame.at(105, 75), kBlack, 0));
  shadow.knockout = false;
  shadow.compositeSource = false;
  drawFiltered({shadow});
  EXPECT_TRUE(near(frame.at(75, 75), kBlack, 0));
  EXPECT_TRUE(near(frame.at(55, 75), kWhite, 0));

  // A blue glow outside the square, and one inside it along its edges only.
  Filter glow;
  glow.kind = Filter::Kind::Glow;
  glow.color = RGBA{0, 0, 255, 255};
  glow.blurX = glow.blurY = 10;
  glow.strength = 2;
  drawFiltered({glow});
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 0));
  EXPECT_LT(frame.at(102, 75).r, 200);  // tinted towards blue
  EXPECT_GT(frame.at(102, 75).b, 250);
  glow.inner = true;
  drawFiltered({glow});
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 2));
  EXPECT_GT(frame.at(51, 75).b, 60);
  EXPECT_TRUE(near(frame.at(102, 75), kWhite, 0));

  // A colour matrix that swaps red and blue, then the filters run in order: blurred after.
  Filter swap;
  swap.kind = Filter::Kind::ColorMatrix;
  const float m[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  std::copy(m, m + 20, swap.matrix);
  drawFiltered({swap});
  EXPECT_TRUE(near(frame.at(75, 75), kBlue, 1));
  drawFiltered({swap, blur});
  EXPECT_TRUE(near(frame.at(75, 75), kBlue, 2));
  EXPECT_LT(frame.at(105, 75).r, 250);
  EXPECT_GT(frame.at(105, 75).b, 250);
}

TEST_F(GlRendererTest, PlacementMatrixMovesAndRotates) {
  REQUIRE_GL(frame);
  Matrix m;  // a quarter turn about the origin, then 2000 twips right
  m.a = 0;
  m.b = 1;
  m.c = -1;
  m.d = 0;
  m.tx = 2000;
  draw(*rectShape(0, 0, 1000, 400, solid(0, 0, 255)), m);
  // (x, y) -> (2000 - y, x): the 1000x400 bar becomes 400 wide, 1000 tall, left of x = 2000.
  EXPECT_TRUE(near(frame.at(90, 25), kBlue, 0));
  EXPECT_TRUE(near(frame.at(90, 5), kBlue, 0));
  EXPECT_TRUE(near(frame.at(110, 25), kWhite, 0));
  EXPECT_TRUE(near(frame.at(70, 25), kWhite, 0));
  EXPECT_TRUE(near(frame.at(90, 60), kWhite, 0));
}

TEST_F(GlRendererTest, CurvedEdgesFillACircle) {
  REQUIRE_GL(frame);
  auto shape = shapeOf({solid(0, 0, 255)}, {circlePath(2000, 2000, 1600, 1)});
  draw(*shape);
  // Radius 80 px around (100, 100).
  EXPECT_TRUE(near(frame.at(100, 100), kBlue, 0));
  EXPECT_TRUE(near(frame.at(100 + 77, 100), kBlue, 0));
  EXPECT_TRUE(near(frame.at(100 + 54, 100 + 54), kBlue, 0));   // 76 px out on the diagonal
  EXPECT_TRUE(near(frame.at(100 + 59, 100 + 59), kWhite, 0));  // 83 px out: outside
  EXPECT_TRUE(near(frame.at(24, 24), kWhite, 0));
}

TEST_F(GlRendererTest, FillsComeTogetherFromEdgesInAnyOrderAndSide) {
  REQUIRE_GL(frame);
  // One square as four separate edges, two of them given backwards with fill0: the region is
  // still one closed square.
  auto edge = [](Twips x0, Twips y0, Twips x1, Twips y1, uint16_t f0, uint16_t f1) {
    Path p;
    p.fill0 = f0;
    p.fill1 = f1;
    p.startX = x0;
    p.startY = y0;
    Edge e;
    e.anchorX = x1;
    e.anchorY = y1;
    p.edges.push_back(e);
    return p;
  };
  auto shape = shapeOf({solid(255, 0, 0)},
                       {edge(3000, 1000, 3000, 3000, 0, 1), edge(1000, 1000, 1000, 3000, 1, 0),
                        edge(1000, 3000, 3000, 3000, 1, 0), edge(1000, 1000, 3000, 1000, 0, 1)});
  draw(*shape);
  EXPECT_TRUE(near(frame.at(100, 100), kRed, 0));
  EXPECT_TRUE(near(frame.at(55, 145), kRed, 0));
  EXPECT_TRUE(near(frame.at(45, 100), kWhite, 0));
}

TEST_F(GlRendererTest, StrokesHaveTheirWidthAndAtLeastOnePixel) {
  REQUIRE_GL(frame);
  LineStyle wide;
  wide.width = 200;  // 10 px
  wide.color = RGBA{0, 0, 255, 255};
  Path line;
  line.line = 1;
  line.startX = 400;
  line.startY = 2000;
  Edge e;
  e.anchorX = 3600;
  e.anchorY = 2000;
  line.edges.push_back(e);
  auto shape = shapeOf({}, {line}, {wide});
  draw(*shape);
  EXPECT_TRUE(near(frame.at(100, 100), kBlue, 0));
  EXPECT_TRUE(near(frame.at(100, 96), kBlue, 0));
  EXPECT_TRUE(near(frame.at(100, 107), kWhite, 0));
  // Round caps reach past the end points by half the width.
  EXPECT_TRUE(near(frame.at(17, 100), kBlue, 0));
  EXPECT_TRUE(near(frame.at(12, 100), kWhite, 0));

  // A hairline (width 0) drawn at a tenth of the size still covers a pixel row.
  LineStyle hair;
  hair.width = 0;
  hair.color = RGBA{0, 0, 0, 255};
  Path h = line;
  h.startY = h.edges[0].anchorY = 0;  // becomes the node-centre row once scaled down
  auto hairShape = shapeOf({}, {h}, {hair});
  Matrix m;
  m.tx = 0;
  m.ty = 2000;
  draw(*hairShape, m, ColorTransform(), 0.1f);
  int dark = 0;
  for (int y = 95; y <= 105; ++y)
    if (frame.at(100, y).r < 128) ++dark;
  EXPECT_GE(dark, 1);
}

TEST_F(GlRendererTest, ThinAndNonScalingStrokesCoverThePixelsFlashCovers) {
  REQUIRE_GL(frame);
  // At low quality a one-pixel line on a whole-pixel position covers one row or column (the
  // one above or to the left, as Flash settles the tie); a stroke marked non-scaling keeps its
  // width through a placement that scales by 3 (one row, where the scaling stroke has three).
  auto lineShape = [](Twips x0, Twips y0, Twips x1, Twips y1, bool nonScaling) {
    LineStyle style;
    style.width = 20;
    style.color = RGBA{0, 0, 0, 255};
    style.noHScale = nonScaling;
    Path p;
    p.line = 1;
    p.startX = x0;
    p.startY = y0;
    Edge e;
    e.anchorX = x1;
    e.anchorY = y1;
    p.edges.push_back(e);
    return shapeOf({}, {p}, {style});
  };
  auto drawLow = [&](const ShapeDef& shape, const Matrix& m) {
    drawAt(StageQuality::Low, shape, renderer, m);
  };
  auto dark = [&](int x, int y) { return frame.at(x, y).r < 128; };
  drawLow(*lineShape(400, 2000, 3600, 2000, false), Matrix());  // y = 100 px
  EXPECT_TRUE(dark(100, 99));
  EXPECT_FALSE(dark(100, 100));
  EXPECT_FALSE(dark(100, 98));
  drawLow(*lineShape(2000, 400, 2000, 3600, false), Matrix());  // x = 100 px
  EXPECT_TRUE(dark(99, 100));
  EXPECT_FALSE(dark(100, 100));
  EXPECT_FALSE(dark(98, 100));

  Matrix triple;
  triple.a = triple.d = 3;
  int scaledRows = 0, keptRows = 0;
  drawLow(*lineShape(100, 600, 1200, 600, false), triple);  // y = 90 px, 3 px wide
  for (int y = 80; y < 100; ++y) scaledRows += dark(100, y);
  drawLow(*lineShape(100, 600, 1200, 600, true), triple);
  for (int y = 80; y < 100; ++y) keptRows += dark(100, y);
  EXPECT_EQ(scaledRows, 3);
  EXPECT_EQ(keptRows, 1);
}

TEST_F(GlRendererTest, PixelHintedStrokesSnapToWholePixels) {
  REQUIRE_GL(frame);
  // A horizontal line across the frame, `width` twips wide at y (twips), hinted or not.
  auto line = [](Twips y, uint16_t width, bool hinted) {
    LineStyle style;
    style.width = width;
    style.color = RGBA{0, 0, 0, 255};
    style.pixelHinting = hinted;
    style.startCap = style.endCap = CapStyle::None;
    Path p;
    p.line = 1;
    p.startX = 400;
    p.startY = y;
    Edge e;
    e.anchorX = 3600;
    e.anchorY = y;
    p.edges.push_back(e);
    return shapeOf({}, {p}, {style});
  };
  // Rows 95..104 of column 100 that the line darkens fully, and those it darkens in part.
  auto rows = [&](std::string& full, std::string& part) {
    full.clear();
    part.clear();
    for (int y = 95; y < 105; ++y) {
      const int r = frame.at(100, y).r;
      if (r < 8) full += std::to_string(y) + " ";
      if (r >= 8 && r < 248) part += std::to_string(y) + " ";
    }
  };
  struct Case {
    Twips y;
    uint16_t width;
    float offsetPx;  // the placement's vertical offset, pixels
    bool hinted;
    const char* full;
    const char* part;
  };
  const Case cases[] = {
      // A one-pixel line on a whole-pixel row is two half rows unhinted, one row hinted (the row
      // above, as a tie goes).
      {2000, 20, 0, false, "", "99 100 "},
      {2000, 20, 0, true, "99 ", ""},
      // Off the grid it moves to the nearest row; 1.4 px rounds to one pixel, 1.6 px to two whose
      // edges meet pixel boundaries.
      {2006, 28, 0, true, "100 ", ""},
      {2006, 32, 0, true, "99 100 ", ""},
      // The same shape placed a third of a pixel lower snaps again for where it now lies.
      {2000, 20, 0.35f, true, "100 ", ""},
  };
  for (const Case& c : cases) {
    auto shape = line(c.y, c.width, c.hinted);
    Matrix m;
    m.ty = c.offsetPx * 20;
    drawAt(StageQuality::High, *shape, renderer, m);
    std::string full, part;
    rows(full, part);
    EXPECT_EQ(full, c.full) << "y " << c.y << " width " << c.width << " hinted " << c.hinted;
    EXPECT_EQ(part, c.part) << "y " << c.y << " width " << c.width << " hinted " << c.hinted;
  }
}

TEST_F(GlRendererTest, MediumQualityStepsEdgeCoverageInQuartersAndBitmapsFollowTheQuality) {
  REQUIRE_GL(frame);
  // Pixel 150 (centre 150.5 px) beside a right edge just inside it: high quality gives it the
  // smooth share 1/2 - d, medium the nearest quarter of it (a 2x2 sample grid), low nothing.
  struct EdgeCase {
    Twips right;
    StageQuality quality;
    int greenAt150;  // 255 x (1 - coverage)
  };
  const EdgeCase edges[] = {
      {3002, StageQuality::High, 230}, {3002, StageQuality::Medium, 255},
      {3008, StageQuality::High, 153}, {3008, StageQuality::Medium, 128},
      {3008, StageQuality::Low, 255},  {3005, StageQuality::Medium, 191},
  };
  for (const EdgeCase& c : edges) {
    GlRenderer own;
    drawAt(c.quality, *rectShape(1000, 1000, c.right, 3000, solid(255, 0, 0)), own);
    EXPECT_NEAR(frame.at(150, 100).g, c.greenAt150, 8)
        << "edge " << c.right << " quality " << stageQualityName(c.quality);
    EXPECT_TRUE(near(frame.at(149, 100), kRed, 0));
  }

  // Between a red and a green texel: smoothed at high where the fill asks, always at best,
  // never at medium or low.
  auto bitmap = losslessBitmap(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF});
  struct BitmapCase {
    FillType type;
    StageQuality quality;
    bool blends;
  };
  const BitmapCase bitmaps[] = {
      {FillType::ClippedBitmap, StageQuality::High, true},
      {FillType::NonSmoothedClippedBitmap, StageQuality::High, false},
      {FillType::NonSmoothedClippedBitmap, StageQuality::Best, true},
      {FillType::ClippedBitmap, StageQuality::Medium, false},
      {FillType::ClippedBitmap, StageQuality::Low, false},
  };
  for (const BitmapCase& c : bitmaps) {
    FillStyle f;
    f.type = c.type;
    f.bitmapId = bitmap->id;
    f.bitmap = bitmap;
    f.matrix.a = f.matrix.d = 1000;
    f.matrix.tx = f.matrix.ty = 1000;
    GlRenderer own;
    drawAt(c.quality, *rectShape(1000, 1000, 3000, 3000, f), own);
    const Pixel between = frame.at(99, 60);
    EXPECT_EQ(between.r > 30 && between.g > 30, c.blends)
        << stageQualityName(c.quality) << " type " << int(c.type);
  }
}

TEST_F(GlRendererTest, CapAndJoinStyles) {
  REQUIRE_GL(frame);
  auto polyline = [](std::vector<std::pair<Twips, Twips>> pts) {
    Path p;
    p.line = 1;
    p.startX = pts[0].first;
    p.startY = pts[0].second;
    for (size_t i = 1; i < pts.size(); ++i) {
      Edge e;
      e.anchorX = pts[i].first;
      e.anchorY = pts[i].second;
      p.edges.push_back(e);
    }
    return p;
  };
  struct Probe {
    int x, y;
    bool painted;
  };
  struct Case {
    const char* what;
    CapStyle cap;
    JoinStyle join;
    std::vector<Probe> probes;
    float miterLimit = 3;
  };
  // A 20 px line from x 50 to 150 at y 100, and a peak (50,180)-(100,130)-(150,180) px below
  // it whose corner turns by 90 degrees: round reaches y 120, a bevel 122.9, a miter 115.9.
  const std::vector<Case> cases = {
      {"round",
       CapStyle::Round,
       JoinStyle::Round,
       {{44, 100, true}, {43, 93, true}, {42, 91, false}, {100, 122, true}, {100, 117, false}}},
      {"flat",
       CapStyle::None,
       JoinStyle::Bevel,
       {{46, 100, false}, {53, 100, true}, {100, 124, true}, {100, 120, false}}},
      {"square",
       CapStyle::Square,
       JoinStyle::Miter,
       {{44, 100, true}, {42, 92, true}, {37, 100, false}, {100, 117, true}, {100, 113, false}}},
      {"miter past its limit",
       CapStyle::Round,
       JoinStyle::Miter,
       {{100, 124, true}, {100, 120, false}},
       1.2f},
  };
  for (const Case& c : cases) {
    LineStyle line;
    line.width = 400;
    line.color = RGBA{0, 0, 255, 255};
    line.startCap = line.endCap = c.cap;
    line.join = c.join;
    line.miterLimit = c.miterLimit;
    auto shape = shapeOf({},
                         {polyline({{1000, 2000}, {3000, 2000}}),
                          polyline({{1000, 3600}, {2000, 2600}, {3000, 3600}})},
                         {line});
    draw(*shape);
    for (const Probe& p : c.probes)
      EXPECT_TRUE(near(frame.at(p.x, p.y), p.painted ? kBlue : kWhite, 0))
          << c.what << " at " << p.x << "," << p.y;
  }
}

TEST_F(GlRendererTest, TranslucentStrokesPaintEachPixelOnce) {
  REQUIRE_GL(frame);
  // A 20 px wide half-transparent stroke with a right-angle turn and a crossing of itself.
  LineStyle line;
  line.width = 400;
  line.color = RGBA{0, 0, 255, 128};
  Path p;
  p.line = 1;
  p.startX = 400;
  p.startY = 1000;
  for (auto [x, y] : {std::pair{3000, 1000}, {3000, 3400}, {1800, 3400}, {1800, 400}}) {
    Edge e;
    e.anchorX = x;
    e.anchorY = y;
    p.edges.push_back(e);
  }
  auto shape = shapeOf({}, {p}, {line});
  ColorTransform none;
  draw(*shape, Matrix(), none);
  const Pixel straight = frame.at(60, 50);  // on the first segment only
  const Pixel corner = frame.at(147, 53);   // inside the turn, where two segments overlap
  const Pixel crossing = frame.at(90, 50);  // where the last segment crosses the first
  EXPECT_TRUE(near(straight, Pixel{127, 127, 255, 255}, 3));
  EXPECT_TRUE(near(corner, straight, 2));
  EXPECT_TRUE(near(crossing, straight, 2));
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  // Inside a mask the stroke is still clipped, and still painted once.
  auto leftHalf = rectShape(0, 0, 2000, 4000, solid(0, 0, 0));
  frame.clear();
  renderer.beginDisplay(frame.params());
  renderer.beginMask();
  renderer.drawShape(*leftHalf, Matrix(), none, 0);
  renderer.endMaskShapes();
  renderer.drawShape(*shape, Matrix(), none, 0);
  renderer.popMask();
  renderer.endDisplay();
  frame.read();
  EXPECT_TRUE(near(frame.at(90, 50), straight, 2));
  EXPECT_TRUE(near(frame.at(120, 50), kWhite, 0));
}

FillStyle gradient(FillType type, RGBA from, RGBA to, float scale) {
  FillStyle f;
  f.type = type;
  f.gradient.records = {{0, from}, {255, to}};
  // The gradient square (-16384..16384) scaled to `scale` of its size and centred on the frame.
  f.matrix.a = scale;
  f.matrix.d = scale;
  f.matrix.tx = 2000;
  f.matrix.ty = 2000;
  return f;
}

TEST_F(GlRendererTest, LinearGradientRunsAcrossItsSquare) {
  REQUIRE_GL(frame);
  // 32768 * 0.1 = 3277 twips wide, so from x = 362 to 3638 twips (18 to 182 px).
  auto shape =
      rectShape(0, 0, 4000, 4000,
                gradient(FillType::LinearGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.1f));
  draw(*shape);
  EXPECT_TRUE(near(frame.at(5, 100), kRed, 2));     // padded before the start
  EXPECT_TRUE(near(frame.at(195, 100), kBlue, 2));  // and after the end
  Pixel mid = frame.at(100, 100);
  EXPECT_TRUE(near(mid, Pixel{128, 0, 127, 255}, 6));
  Pixel quarter = frame.at(59, 30);  // a quarter of the way, any row
  EXPECT_TRUE(near(quarter, Pixel{191, 0, 64, 255}, 8));
}

TEST_F(GlRendererTest, GradientsTakeOneRampColourWhereFlashSamplesEachPixel) {
  REQUIRE_GL(frame);
  // Black to white over 128 px, two pixels a ramp colour, starting an eighth of a pixel into
  // pixel 36. A pixel takes the one colour its sample falls in, not a blend of two: at low
  // quality the sample is its centre (2 (x - 36) + 0.75 ramp steps along), above it the pixel's
  // top-left corner (a quarter step less: the colour before).
  FillStyle f =
      gradient(FillType::LinearGradient, {0, 0, 0, 255}, {255, 255, 255, 255}, 2560.0f / 32768);
  f.matrix.tx = 2002.5f;
  auto shape = rectShape(0, 0, 4000, 4000, f);
  for (StageQuality q : {StageQuality::Low, StageQuality::High}) {
    drawAt(q, *shape, renderer);
    for (int x = 40; x < 150; ++x) {
      const int expected = 2 * (x - 36) - (q == StageQuality::Low ? 0 : 1);
      ASSERT_EQ(frame.at(x, 100).r, expected)
          << "x " << x << (q == StageQuality::Low ? " low" : " high");
    }
  }
}

TEST(GradientRamp, LinearLightIsKeptInWholeBytesAboveLowQuality) {
  // A colour blended in linear light comes back a level darker through whole bytes of light
  // (82 -> 21.5 -> 21 -> 81.1), as Flash draws it above low quality, and white as 254.
  Gradient g;
  g.interpolation = InterpolationMode::Linear;
  g.records = {
      {0, RGBA{0, 82, 155, 255}}, {200, RGBA{0, 82, 155, 255}}, {255, RGBA{255, 255, 255, 255}}};
  uint8_t exact[256 * 4], bytes[256 * 4];
  swf::render::buildRamp(g, exact);
  swf::render::buildRamp(g, bytes, true);
  EXPECT_EQ(exact[4 * 100 + 1], 82);
  EXPECT_EQ(exact[4 * 100 + 2], 155);
  EXPECT_EQ(bytes[4 * 100 + 1], 81);
  EXPECT_EQ(bytes[4 * 100 + 2], 154);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes[4 * 255 + i], 254);
  EXPECT_EQ(exact[4 * 255], 255);
  EXPECT_EQ(bytes[4 * 100 + 3], 255);
}

TEST_F(GlRendererTest, RadialGradientGoesOutFromTheCentre) {
  REQUIRE_GL(frame);
  auto shape =
      rectShape(0, 0, 4000, 4000,
                gradient(FillType::RadialGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.1f));
  draw(*shape);
  // Radius 16384 * 0.1 twips = 82 px.
  EXPECT_TRUE(near(frame.at(100, 100), kRed, 4));
  EXPECT_TRUE(near(frame.at(100 + 41, 100), Pixel{128, 0, 127, 255}, 8));
  EXPECT_TRUE(near(frame.at(100, 100 - 41), Pixel{128, 0, 127, 255}, 8));
  EXPECT_TRUE(near(frame.at(2, 2), kBlue, 2));
}

TEST_F(GlRendererTest, FocalGradientShiftsItsCentre) {
  REQUIRE_GL(frame);
  FillStyle f = gradient(FillType::FocalGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.1f);
  f.gradient.focalPoint = 0.5f;  // half way to the right edge
  draw(*rectShape(0, 0, 4000, 4000, f));
  // At the focal point the ramp starts; the plain centre is already partly blue.
  EXPECT_TRUE(near(frame.at(141, 100), kRed, 12));
  EXPECT_GT(frame.at(100, 100).b, 40);
  EXPECT_TRUE(near(frame.at(2, 2), kBlue, 2));
}

TEST_F(GlRendererTest, GradientSpreadModes) {
  REQUIRE_GL(frame);
  struct Case {
    SpreadMode spread;
    Pixel beyond;  // 1.25 of the way along the linear gradient
  } cases[] = {
      {SpreadMode::Pad, kBlue},
      {SpreadMode::Repeat, Pixel{191, 0, 64, 255}},
      {SpreadMode::Reflect, Pixel{64, 0, 191, 255}},
  };
  for (const Case& c : cases) {
    FillStyle f = gradient(FillType::LinearGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.05f);
    f.gradient.spread = c.spread;
    draw(*rectShape(0, 0, 4000, 4000, f));
    // 0.05 * 32768 = 1638 twips = 82 px wide, starting at 59 px; 1.25 lands on 161 px.
    EXPECT_TRUE(near(frame.at(161, 100), c.beyond, 10)) << int(c.spread);
  }
}

TEST_F(GlRendererTest, BitmapFillsClippedRepeatingAndUnsmoothed) {
  REQUIRE_GL(frame);
  // 2x2 bitmap: red, green / blue, half-transparent white.
  auto bitmap = losslessBitmap(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFF80});
  FillStyle f;
  f.type = FillType::NonSmoothedClippedBitmap;
  f.bitmapId = bitmap->id;
  f.bitmap = bitmap;
  f.matrix.a = f.matrix.d = 1000;  // each bitmap pixel 1000 twips = 50 px
  f.matrix.tx = f.matrix.ty = 1000;
  draw(*rectShape(1000, 1000, 3000, 3000, f));
  EXPECT_TRUE(near(frame.at(75, 75), kRed, 0));
  EXPECT_TRUE(near(frame.at(125, 75), Pixel{0, 255, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(75, 125), kBlue, 0));
  EXPECT_TRUE(near(frame.at(125, 125), kWhite, 1));  // white at half alpha over white

  // Repeating: the shape is bigger than the bitmap, and the tiles repeat.
  f.type = FillType::NonSmoothedRepeatingBitmap;
  f.matrix.a = f.matrix.d = 500;  // 25 px per bitmap pixel, 50 px per tile
  f.matrix.tx = f.matrix.ty = 0;
  draw(*rectShape(0, 0, 4000, 4000, f));
  EXPECT_TRUE(near(frame.at(12, 12), kRed, 0));
  EXPECT_TRUE(near(frame.at(62, 12), kRed, 0));
  EXPECT_TRUE(near(frame.at(37, 112), Pixel{0, 255, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(162, 187), kBlue, 0));

  // Smoothed: between a red and a green texel the colour blends.
  f.type = FillType::ClippedBitmap;
  f.matrix.a = f.matrix.d = 1000;
  f.matrix.tx = f.matrix.ty = 1000;
  draw(*rectShape(1000, 1000, 3000, 3000, f));
  Pixel between = frame.at(100, 60);
  EXPECT_GT(between.r, 60);
  EXPECT_GT(between.g, 60);
  EXPECT_EQ(renderer.stats().textureUploads, 1u);  // one upload for the character
}

TEST_F(GlRendererTest, ColourTransformMultipliesAndAdds) {
  REQUIRE_GL(frame);
  auto shape = rectShape(0, 0, 4000, 4000, solid(255, 0, 0));
  struct Case {
    ColorTransform cx;
    Pixel want;
  } cases[4];
  cases[0].cx.mul[3] = 0.5f;  // fade to 50% over white
  cases[0].want = Pixel{255, 128, 128, 255};
  cases[1].cx.mul[0] = 0;
  cases[1].cx.add[1] = 255;  // red to green
  cases[1].want = Pixel{0, 255, 0, 255};
  cases[2].cx.mul[0] = 0.5f;
  cases[2].cx.add[2] = 100;
  cases[2].want = Pixel{128, 0, 100, 255};
  cases[3].cx.add[3] = -255;  // fully transparent
  cases[3].want = kWhite;
  for (const Case& c : cases) {
    draw(*shape, Matrix(), c.cx);
    EXPECT_TRUE(near(frame.at(100, 100), c.want, 2));
  }
  // Nested sprites compose their transforms: two 50% fades give 25%.
  ColorTransform half;
  half.mul[3] = 0.5f;
  draw(*shape, Matrix(), half * half);
  EXPECT_TRUE(near(frame.at(100, 100), Pixel{255, 191, 191, 255}, 2));
}

TEST_F(GlRendererTest, MasksClipNestedTwoDeepAndIgnoreStrokes) {
  REQUIRE_GL(frame);
  auto content = rectShape(0, 0, 4000, 4000, solid(255, 0, 0));
  auto leftHalf = rectShape(0, 0, 2000, 4000, solid(0, 255, 0));
  auto topHalf = rectShape(0, 0, 4000, 2000, solid(0, 255, 0));
  LineStyle thick;
  thick.width = 400;
  thick.color = RGBA{0, 0, 0, 255};
  Path stroke;
  stroke.line = 1;
  stroke.startX = 3000;
  stroke.startY = 0;
  Edge down;
  down.anchorX = 3000;
  down.anchorY = 4000;
  stroke.edges.push_back(down);
  auto strokeOnly = shapeOf({}, {stroke}, {thick});

  frame.clear();
  renderer.beginDisplay(frame.params());
  renderer.beginMask();
  renderer.drawShape(*leftHalf, Matrix(), ColorTransform(), 0);
  renderer.drawShape(*strokeOnly, Matrix(), ColorTransform(), 0);
  renderer.endMaskShapes();
  renderer.beginMask();  // nested: only inside the first mask
  renderer.drawShape(*topHalf, Matrix(), ColorTransform(), 0);
  renderer.endMaskShapes();
  renderer.drawShape(*content, Matrix(), ColorTransform(), 0);
  renderer.popMask();
  // Back to the outer mask alone.
  auto blue = rectShape(0, 3000, 4000, 4000, solid(0, 0, 255));
  renderer.drawShape(*blue, Matrix(), ColorTransform(), 0);
  renderer.popMask();
  // No mask at all.
  auto bar = rectShape(3800, 0, 4000, 4000, solid(0, 0, 255));
  renderer.drawShape(*bar, Matrix(), ColorTransform(), 0);
  renderer.endDisplay();
  frame.read();

  EXPECT_TRUE(near(frame.at(50, 50), kRed, 0));     // inside both masks
  EXPECT_TRUE(near(frame.at(150, 50), kWhite, 0));  // outside the outer one (the stroke too)
  EXPECT_TRUE(near(frame.at(50, 120), kWhite, 0));  // outside the inner one
  EXPECT_TRUE(near(frame.at(50, 175), kBlue, 0));   // outer mask only
  EXPECT_TRUE(near(frame.at(150, 175), kWhite, 0));
  EXPECT_TRUE(near(frame.at(195, 100), kBlue, 0));  // after both pops, unclipped
}

TEST_F(GlRendererTest, OverlappingMaskShapesAndASecondMaskAfterPop) {
  REQUIRE_GL(frame);
  auto a = rectShape(0, 0, 2500, 4000, solid(0, 255, 0));
  auto b = rectShape(1500, 0, 4000, 2000, solid(0, 255, 0));  // overlaps a
  auto content = rectShape(0, 0, 4000, 4000, solid(255, 0, 0));
  frame.clear();
  renderer.beginDisplay(frame.params());
  for (int round = 0; round < 2; ++round) {
    renderer.beginMask();
    renderer.drawShape(*a, Matrix(), ColorTransform(), 0);
    renderer.drawShape(*b, Matrix(), ColorTransform(), 0);
    renderer.endMaskShapes();
    ColorTransform tint;
    if (round == 1) tint.mul[3] = 0.5f;
    renderer.drawShape(*content, Matrix(), tint, 0);
    renderer.popMask();
  }
  renderer.endDisplay();
  frame.read();
  // The overlap (counted once) shows red; the second round reused clean stencil levels.
  EXPECT_TRUE(near(frame.at(100, 50), kRed, 0));
  EXPECT_TRUE(near(frame.at(25, 150), kRed, 0));
  EXPECT_TRUE(near(frame.at(175, 50), kRed, 0));
  EXPECT_TRUE(near(frame.at(175, 150), kWhite, 0));
}

std::shared_ptr<FontDef> squareFont() {
  auto font = std::make_shared<FontDef>();
  font->id = 3;
  font->emSize = 1024;
  // Glyph 0: a square 0..512 wide, from the baseline up 512 (y down: -512..0).
  font->glyphs.push_back(rectShape(0, -512, 512, 0, solid(0, 0, 0)));
  // Glyph 1: a bar 0..256, -1024..0.
  font->glyphs.push_back(rectShape(0, -1024, 256, 0, solid(0, 0, 0)));
  font->codes = {'a', 'l'};
  return font;
}

TEST_F(GlRendererTest, StaticTextDrawsGlyphShapesWithRecordColours) {
  REQUIRE_GL(frame);
  auto font = squareFont();
  TextDef text;
  text.id = 4;
  text.matrix.tx = 200;  // text space -> character space
  TextRecord red;
  red.font = font;
  red.fontId = font->id;
  red.color = RGBA{255, 0, 0, 255};
  red.x = 0;
  red.y = 1000;
  red.height = 1024;  // glyph scale 1: a 512-twip square
  red.glyphs = {{0, 600}, {1, 400}};
  TextRecord blue = red;
  blue.color = RGBA{0, 0, 255, 255};
  blue.y = 3000;
  blue.glyphs = {{0, 600}};
  text.records = {red, blue};

  Matrix m;
  m.tx = 1000;  // character space -> movie space
  frame.clear();
  renderer.beginDisplay(frame.params());
  renderer.drawText(text, m, ColorTransform(), nullptr);
  renderer.endDisplay();
  frame.read();
  // First glyph: x 1200..1712 twips (60..85 px), y 488..1000 (24..50 px).
  EXPECT_TRUE(near(frame.at(72, 40), kRed, 0));
  EXPECT_TRUE(near(frame.at(72, 20), kWhite, 0));
  // Second glyph after the advance: x 1800..2056 (90..102 px), y -24..1000 (0..50 px).
  EXPECT_TRUE(near(frame.at(95, 10), kRed, 0));
  EXPECT_TRUE(near(frame.at(106, 40), kWhite, 0));
  // Second record, its own colour and baseline.
  EXPECT_TRUE(near(frame.at(72, 140), kBlue, 0));
}

// How many bytes of two frames differ by more than the 2 levels a different draw order may
// round to; -1 when their sizes differ.
int bytesApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int differing = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(int(a[i]) - int(b[i])) > 2) ++differing;
  return differing;
}

TEST_F(GlRendererTest, StaticTextKeepsItsGlyphsPutTogetherAcrossFrames) {
  REQUIRE_GL(frame);
  auto font = squareFont();
  font->glyphs.push_back(shapeOf({solid(0, 0, 0)}, {circlePath(300, -400, 300, 1)}));
  TextDef text;
  text.id = 4;
  TextRecord row;
  row.font = font;
  row.fontId = font->id;
  row.color = RGBA{200, 0, 0, 160};
  row.y = 800;
  row.height = 600;
  for (int i = 0; i < 60; ++i) row.glyphs.push_back(GlyphEntry{uint32_t(i % 3), 400});
  TextRecord second = row;
  second.color = RGBA{0, 0, 255, 255};
  second.y = 2200;
  text.records = {row, second, row};
  text.records[2].y = 3400;
  ColorTransform tint;
  tint.mul[3] = 0.7f;
  tint.add[1] = 90;
  auto drawFrames = [&](GlRenderer& r, float scale) {
    for (int f = 0; f < 3; ++f) {
      frame.clear();
      r.beginDisplay(frame.params(scale));
      r.drawText(text, Matrix{0.9f, 0.1f, -0.1f, 0.9f, 200, 0}, f == 2 ? tint : ColorTransform(),
                 nullptr);
      r.endDisplay();
      frame.read();
    }
  };
  GlRenderer separate, kept;
  for (float scale : {1.0f, 2.0f}) {
    const std::vector<uint8_t> expected =
        unbatched(separate, [&](GlRenderer& r) { drawFrames(r, scale); });
    drawFrames(kept, scale);
    EXPECT_EQ(bytesApart(frame.pixels(), expected), 0) << "scale " << scale;
  }
  EXPECT_EQ(kept.stats().textMeshBuilds, 2u) << "once for each scale";
  EXPECT_EQ(separate.stats().textMeshBuilds, 0u);
  int painted = 0;  // the comparison above would pass two blank frames too
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) painted += !near(frame.at(x, y), kWhite, 0);
  EXPECT_GT(painted, 4000);
}

TEST_F(GlRendererTest, SteadyStateFramesTessellateNothing) {
  REQUIRE_GL(frame);
  auto a = shapeOf({solid(0, 0, 255)}, {circlePath(2000, 2000, 1600, 1)});
  auto b = rectShape(1500, 1500, 2500, 2500,
                     gradient(FillType::RadialGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.1f));
  auto frameOnce = [&](float scale) {
    renderer.beginDisplay(frame.params(scale));
    renderer.drawShape(*a, Matrix(), ColorTransform(), 0);
    renderer.drawShape(*b, Matrix(), ColorTransform(), 0);
    renderer.endDisplay();
    renderer.flushPending();
  };
  frameOnce(1.0f);
  EXPECT_EQ(renderer.stats().frameTessellations, 2u);
  EXPECT_EQ(renderer.stats().rampUploads, 1u);
  for (int i = 0; i < 3; ++i) {
    frameOnce(1.0f);
    EXPECT_EQ(renderer.stats().frameTessellations, 0u);
    EXPECT_EQ(renderer.stats().frameDrawCalls, 1u) << "the solid and the gradient merge";
  }
  // A small scale change stays in the bucket; a large one makes a finer mesh once.
  frameOnce(1.1f);
  EXPECT_EQ(renderer.stats().frameTessellations, 0u);
  frameOnce(3.0f);
  EXPECT_EQ(renderer.stats().frameTessellations, 2u);
  frameOnce(3.0f);
  frameOnce(1.0f);
  EXPECT_EQ(renderer.stats().frameTessellations, 0u);
  EXPECT_EQ(renderer.stats().rampUploads, 1u);

  // With the cache off every frame tessellates again (the benchmark's comparison).
  renderer.setMeshCacheEnabled(false);
  frameOnce(1.0f);
  EXPECT_EQ(renderer.stats().frameTessellations, 2u);
}

TEST_F(GlRendererTest, ALoopingScaleAnimationTessellatesEachScaleOnceWithinTheMemoryLimit) {
  REQUIRE_GL(frame);
  auto a = shapeOf({solid(0, 0, 255)}, {circlePath(2000, 2000, 1600, 1)});
  // A battle effect growing from 0.2 to 1.4 over 24 frames spans more than four scale buckets.
  auto loop = [&](GlRenderer& r) {
    uint64_t tessellations = 0;
    for (int f = 0; f < 24; ++f) {
      r.beginDisplay(frame.params(0.2f + 1.2f * float(f) / 23));
      r.drawShape(*a, Matrix(), ColorTransform(), 0);
      r.endDisplay();
      tessellations += r.stats().frameTessellations;
    }
    return tessellations;
  };
  const uint64_t first = loop(renderer);
  EXPECT_GT(first, 4u);
  EXPECT_EQ(loop(renderer), 0u) << "the second loop finds every scale cached";
  EXPECT_EQ(renderer.stats().meshEvictions, 0u);

  // Under a limit of about two meshes the oldest go, and the cache stays within it.
  const size_t twoMeshes = renderer.meshCacheBytes() * 2 / first;
  renderer.releaseGl();
  GlRenderer small;
  small.setMeshCacheLimit(twoMeshes);
  for (int i = 0; i < 2; ++i) {
    loop(small);
    EXPECT_LE(small.meshCacheBytes(), twoMeshes * 3 / 2);
  }
  EXPECT_GT(small.stats().meshEvictions, 0u);
  frame.clear();
  small.beginDisplay(frame.params(1.0f));
  small.drawShape(*a, Matrix(), ColorTransform(), 0);
  small.endDisplay();
  frame.read();
  EXPECT_TRUE(near(frame.at(100, 100), kBlue, 0));
}

TEST_F(GlRendererTest, GradientsPastTheSharedRampRowsStillDrawTheirOwnRamps) {
  REQUIRE_GL(frame);
  // More distinct ramps than the shared ramp texture holds: the later ones draw one by one.
  // Each ramp is there twice, the second time sharing the first one's row.
  std::vector<std::shared_ptr<ShapeDef>> shapes;
  for (int i = 0; i < 1200; ++i) {
    const int ramp = i % 600, x = (i % 40) * 100, y = (i / 40) * 133;
    shapes.push_back(rectShape(
        x, y, x + 100, y + 133,
        gradient(FillType::LinearGradient, {uint8_t(ramp), uint8_t(ramp / 256 * 90), 255, 255},
                 {0, uint8_t(255 - ramp % 256), 0, 255}, 0.01f * float(1 + i % 7))));
  }
  std::vector<uint8_t> merged, separate;
  for (bool batching : {true, false}) {
    GlRenderer fresh;
    fresh.setBatching(batching);
    frame.clear();
    fresh.beginDisplay(frame.params());
    for (const auto& shape : shapes) fresh.drawShape(*shape, Matrix(), ColorTransform(), 0);
    fresh.endDisplay();
    fresh.flushPending();
    if (batching) {
      // One merged call for those with rows, then one call for each of the rest.
      EXPECT_GT(fresh.stats().drawCalls, 1u);
      EXPECT_LT(fresh.stats().drawCalls, 300u);
      EXPECT_LT(fresh.stats().rampUploads, 700u) << "a repeated ramp is placed once";
    }
    frame.read();
    (batching ? merged : separate) = frame.pixels();
    fresh.releaseGl();
  }
  EXPECT_EQ(bytesApart(merged, separate), 0);
}

TEST_F(GlRendererTest, ConsecutiveSolidAndGradientDrawsMergeIntoOneCallWithTheSamePixels) {
  REQUIRE_GL(frame);
  auto a = shapeOf({solid(0, 0, 255)}, {circlePath(1200, 1200, 800, 1)});
  auto b = rectShape(1500, 1500, 3500, 2500, solid(255, 0, 0, 128));
  auto g = rectShape(500, 2800, 3500, 3600,
                     gradient(FillType::LinearGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.1f));
  // Every kind and spread of gradient, with translucent ramps, under a colour transform.
  FillStyle reflected =
      gradient(FillType::RadialGradient, {255, 255, 0, 255}, {0, 0, 255, 100}, 0.03f);
  reflected.gradient.spread = SpreadMode::Reflect;
  auto r = rectShape(200, 200, 3800, 1400, reflected);
  FillStyle repeated =
      gradient(FillType::FocalGradient, {0, 255, 0, 200}, {255, 0, 255, 255}, 0.04f);
  repeated.gradient.spread = SpreadMode::Repeat;
  repeated.gradient.focalPoint = 0.6f;
  auto f = rectShape(400, 1200, 3600, 3900, repeated);
  FillStyle padded =
      gradient(FillType::LinearGradient, {0, 0, 0, 255}, {255, 255, 255, 255}, 0.02f);
  auto p = rectShape(0, 0, 4000, 800, padded);
  ColorTransform tint;
  tint.mul[1] = 0.5f;
  tint.add[1] = 100;
  ColorTransform faded;
  faded.mul[3] = 0.6f;
  faded.add[0] = -40;
  std::vector<uint8_t> merged, separate;
  for (bool batching : {true, false}) {
    renderer.setBatching(batching);
    frame.clear();
    renderer.beginDisplay(frame.params());
    renderer.drawShape(*a, Matrix(), ColorTransform(), 0);
    renderer.drawShape(*b, Matrix(), tint, 0);
    renderer.drawShape(*p, Matrix(), ColorTransform(), 0);
    renderer.drawShape(*a, Matrix{1, 0, 0, 1, 1800, 0}, tint, 0);
    renderer.drawShape(*g, Matrix(), faded, 0);
    renderer.drawShape(*r, Matrix(), tint, 0);
    renderer.drawShape(*f, Matrix{0.9f, 0.2f, -0.2f, 0.9f, 300, 0}, faded, 0);
    renderer.drawShape(*b, Matrix{1, 0, 0, 1, -1000, 1500}, ColorTransform(), 0);
    renderer.endDisplay();
    renderer.flushPending();
    EXPECT_EQ(renderer.stats().frameDrawCalls, batching ? 1u : 8u);
    frame.read();
    (batching ? merged : separate) = frame.pixels();
  }
  EXPECT_EQ(bytesApart(merged, separate), 0);
}

TEST_F(GlRendererTest, ConsecutiveMoviesShareOneBatchUntilAMaskEndsIt) {
  REQUIRE_GL(frame);
  auto red = rectShape(200, 200, 1800, 1800, solid(255, 0, 0));
  auto blue = shapeOf({solid(0, 0, 255, 160)}, {circlePath(2000, 2000, 900, 1)});
  auto clip = rectShape(3000, 0, 4000, 4000, solid(0, 0, 0));
  // Movies one to three: solid fills only, at their own places; movie four masks its square.
  auto drawMovies = [&] {
    frame.clear();
    for (int movie = 0; movie < 4; ++movie) {
      renderer.beginDisplay(frame.params());
      const Matrix at{1, 0, 0, 1, float(movie % 2) * 2000, float(movie / 2) * 2000};
      if (movie == 3) {
        renderer.beginMask();
        renderer.drawShape(*clip, Matrix(), ColorTransform(), 0);
        renderer.endMaskShapes();
      }
      renderer.drawShape(*red, at, ColorTransform(), 0);
      renderer.drawShape(*blue, Matrix(), ColorTransform(), 0);
      if (movie == 3) renderer.popMask();
      renderer.endDisplay();
    }
    frame.read();
  };
  std::vector<uint8_t> merged, separate;
  for (bool batching : {true, false}) {
    renderer.setBatching(batching);
    const uint64_t before = renderer.stats().drawCalls;
    drawMovies();
    const uint64_t calls = renderer.stats().drawCalls - before;
    // Merged: the first three movies in one call, then the mask's stencil passes and its
    // content; each draw of each movie alone otherwise.
    if (batching)
      EXPECT_LE(calls, 4u);
    else
      EXPECT_GE(calls, 8u);
    (batching ? merged : separate) = frame.pixels();
  }
  EXPECT_TRUE(near(frame.at(50, 50), kRed, 0));      // movie 0's square
  EXPECT_TRUE(near(frame.at(130, 150), kWhite, 0));  // movie 3's square left of its mask
  EXPECT_TRUE(near(frame.at(170, 170), kRed, 0));    // and inside it
  EXPECT_EQ(bytesApart(merged, separate), 0);
}

TEST_F(GlRendererTest, SolidAndPaintedBatchesTakeTurnsInOneFrameWithTheSamePixels) {
  REQUIRE_GL(frame);
  auto red = rectShape(200, 200, 1800, 1800, solid(255, 0, 0));
  auto ramp =
      rectShape(0, 2200, 4000, 3800,
                gradient(FillType::LinearGradient, {255, 255, 0, 255}, {0, 255, 0, 255}, 0.02f));
  auto blue = shapeOf({solid(0, 0, 255, 200)}, {circlePath(3000, 1000, 700, 1)});
  auto clip = rectShape(0, 2000, 4000, 4000, solid(0, 0, 0));
  // Solids alone, then a gradient under a mask, then solids alone again: each mask edge ends a
  // batch, so the frame switches between the solid and the full batch program and back.
  auto drawFrame = [&](GlRenderer& r) {
    frame.clear();
    r.beginDisplay(frame.params());
    r.drawShape(*red, Matrix(), ColorTransform(), 0);
    r.beginMask();
    r.drawShape(*clip, Matrix(), ColorTransform(), 0);
    r.endMaskShapes();
    r.drawShape(*ramp, Matrix(), ColorTransform(), 0);
    r.drawShape(*red, Matrix{1, 0, 0, 1, 2000, 2000}, ColorTransform(), 0);
    r.popMask();
    r.drawShape(*blue, Matrix(), ColorTransform(), 0);
    r.drawShape(*blue, Matrix{1, 0, 0, 1, -2000, 1800}, ColorTransform(), 0);
    r.endDisplay();
    frame.read();
  };
  drawFrame(renderer);
  drawFrame(renderer);  // the second frame starts on the program the first ended with
  const std::vector<uint8_t> merged = frame.pixels();
  EXPECT_TRUE(near(frame.at(50, 50), kRed, 0));
  EXPECT_TRUE(near(frame.at(150, 150), kRed, 0));  // the second square, inside the mask
  EXPECT_TRUE(near(frame.at(150, 50), Pixel{55, 55, 255, 255}, 2));  // the circle over white
  EXPECT_FALSE(near(frame.at(10, 185), kWhite, 10));                 // the ramp
  GlRenderer separate;
  EXPECT_EQ(bytesApart(merged, unbatched(separate, drawFrame)), 0);
}

// A stroke of `line` along the points, turning and crossing itself where they say.
std::shared_ptr<ShapeDef> strokeAlong(const LineStyle& line,
                                      std::initializer_list<std::pair<Twips, Twips>> points) {
  Path p;
  p.line = 1;
  p.startX = points.begin()->first;
  p.startY = points.begin()->second;
  for (auto it = points.begin() + 1; it != points.end(); ++it) {
    Edge e;
    e.anchorX = it->first;
    e.anchorY = it->second;
    p.edges.push_back(e);
  }
  return shapeOf({}, {p}, {line});
}

TEST_F(GlRendererTest, TranslucentStrokesJoinTheBatchAndStillPaintEachPixelOnce) {
  REQUIRE_GL(frame);
  LineStyle blue;
  blue.width = 400;
  blue.color = RGBA{0, 0, 255, 128};
  LineStyle gradientLine;
  gradientLine.width = 300;
  gradientLine.hasFill = true;
  gradientLine.fill = gradient(FillType::LinearGradient, {255, 0, 0, 160}, {0, 160, 0, 255}, 0.1f);
  auto crossing =
      strokeAlong(blue, {{400, 1000}, {3000, 1000}, {3000, 3400}, {1800, 3400}, {1800, 400}});
  auto zigzag = strokeAlong(gradientLine, {{200, 3600}, {3800, 200}, {3800, 3600}, {200, 200}});
  LineStyle opaque;
  opaque.width = 240;
  opaque.color = RGBA{0, 120, 0, 255};
  auto hook = strokeAlong(opaque, {{600, 600}, {3400, 2200}, {600, 3000}, {2000, 300}});
  auto square = rectShape(1000, 1000, 3000, 3000, solid(255, 200, 0, 200));
  auto clip = rectShape(0, 0, 2500, 4000, solid(0, 0, 0));
  ColorTransform faded;
  faded.mul[3] = 0.5f;
  // Fills and strokes crossing earlier ones and themselves, in three movies: one plain, one
  // masked, one with a stroke on a blend layer between strokes on the stage.
  auto drawMovies = [&](GlRenderer& r) {
    frame.clear();
    r.beginDisplay(frame.params());
    r.drawShape(*square, Matrix(), ColorTransform(), 0);
    r.drawShape(*crossing, Matrix(), ColorTransform(), 0);
    r.drawShape(*zigzag, Matrix(), ColorTransform(), 0);
    r.drawShape(*hook, Matrix(), faded, 0);
    r.drawShape(*crossing, Matrix{0, 1, -1, 0, 4000, 0}, ColorTransform(), 0);
    r.endDisplay();
    r.beginDisplay(frame.params());
    r.beginMask();
    r.drawShape(*clip, Matrix(), ColorTransform(), 0);
    r.endMaskShapes();
    r.drawShape(*zigzag, Matrix{1, 0, 0, 1, 300, 0}, faded, 0);
    r.drawShape(*crossing, Matrix(), ColorTransform(), 0);
    r.popMask();
    r.endDisplay();
    r.beginDisplay(frame.params());
    r.drawShape(*crossing, Matrix{1, 0, 0, 1, 0, -300}, ColorTransform(), 0);
    r.pushBlendMode(BlendMode::Layer);
    r.drawShape(*zigzag, Matrix(), ColorTransform(), 0);
    r.drawShape(*crossing, Matrix{0, 1, -1, 0, 4000, 0}, faded, 0);
    r.popBlendMode();
    r.drawShape(*hook, Matrix(), faded, 0);
    r.drawShape(*crossing, Matrix{1, 0, 0, 1, 0, 300}, ColorTransform(), 0);
    r.endDisplay();
    frame.read();
  };
  // Through the stencil, one stroke at a time: what painting once looks like.
  GlRenderer separate;
  const std::vector<uint8_t> expected = unbatched(separate, drawMovies);
  EXPECT_GT(separate.stats().drawCalls, 20u);
  // In the batch, with the depth indices lasting and running out every few objects (the depth
  // buffer then cleared, in a layer and again on the stage below it).
  for (uint32_t limit : {FillBatch::kDepthIndices, 3u, 1u}) {
    GlRenderer merged;
    merged.setDepthIndexLimit(limit);
    drawMovies(merged);
    EXPECT_EQ(bytesApart(frame.pixels(), expected), 0) << "depth indices " << limit;
    if (limit == FillBatch::kDepthIndices) {
      // The first movie in one call; the mask's passes and its content; the layer's content,
      // its composite and the strokes either side of it.
      EXPECT_LE(merged.stats().drawCalls, 9u);
    }
  }
  // The crossing stroke alone: one call, and its crossing no darker than its straight run.
  GlRenderer merged;
  frame.clear();
  merged.beginDisplay(frame.params());
  merged.drawShape(*crossing, Matrix(), ColorTransform(), 0);
  merged.endDisplay();
  frame.read();
  EXPECT_EQ(merged.stats().drawCalls, 1u);
  EXPECT_TRUE(near(frame.at(90, 50), frame.at(60, 50), 2));
  EXPECT_TRUE(near(frame.at(60, 50), Pixel{127, 127, 255, 255}, 3));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(GlRendererTest, BitmapFillsBatchAcrossMoviesAsManyTexturesAsACallCanSample) {
  REQUIRE_GL(frame);
  // Nine bitmaps, more than one call samples, each with its own colours; every kind of bitmap
  // fill (smoothed or not, clipped or repeating) under colour transforms and rotations.
  std::vector<std::shared_ptr<BitmapDef>> bitmaps;
  for (uint32_t i = 0; i < 9; ++i)
    bitmaps.push_back(losslessBitmap(
        3, 2,
        {0xFF000000u | (i * 0x1C1C00u), 0x00FF00FFu, 0x0000FFFFu ^ (i << 16),
         0xFFFFFF80u - i * 0x08000000u, 0x80808040u + i * 0x10u, 0x102030FFu + (i << 24)}));
  const FillType kinds[] = {FillType::ClippedBitmap, FillType::RepeatingBitmap,
                            FillType::NonSmoothedClippedBitmap,
                            FillType::NonSmoothedRepeatingBitmap};
  std::vector<std::shared_ptr<ShapeDef>> shapes;
  auto bitmapSquare = [&](const std::shared_ptr<BitmapDef>& bitmap, FillType kind, int x, int y) {
    FillStyle f;
    f.type = kind;
    f.bitmapId = bitmap->id;
    f.bitmap = bitmap;
    f.matrix.a = f.matrix.d = 130;
    f.matrix.b = 40;
    f.matrix.tx = float(x + 100);
    f.matrix.ty = float(y + 50);
    return rectShape(x, y, x + 1200, y + 1200, f);
  };
  for (size_t i = 0; i < bitmaps.size(); ++i)
    shapes.push_back(bitmapSquare(bitmaps[i], kinds[i % 4], int(i % 3) * 1300, int(i / 3) * 1300));
  // The last bitmap again, sampled the other way round while the batch still samples it.
  shapes.push_back(bitmapSquare(bitmaps[8], FillType::NonSmoothedRepeatingBitmap, 2000, 2000));
  auto dot = shapeOf({solid(0, 0, 255, 140)}, {circlePath(2000, 2000, 700, 1)});
  ColorTransform tint;
  tint.mul[0] = 0.5f;
  tint.mul[3] = 0.8f;
  tint.add[2] = 60;
  auto drawMovies = [&](GlRenderer& r) {
    frame.clear();
    for (size_t i = 0; i < shapes.size(); ++i) {
      r.beginDisplay(frame.params());
      r.drawShape(*shapes[i], i % 2 ? Matrix{0.96f, 0.28f, -0.28f, 0.96f, 300, -200} : Matrix(),
                  i % 3 ? ColorTransform() : tint, 0);
      if (i % 4 == 0) r.drawShape(*dot, Matrix{1, 0, 0, 1, float(i) * 150, 0}, tint, 0);
      r.endDisplay();
    }
    frame.read();
  };
  GlRenderer separate;
  const std::vector<uint8_t> expected = unbatched(separate, drawMovies);
  GlRenderer merged;
  drawMovies(merged);
  EXPECT_EQ(bytesApart(frame.pixels(), expected), 0);
  EXPECT_GE(separate.stats().drawCalls, 13u);
  // Seven bitmaps a call; the last bitmap's second sampling starts a third.
  EXPECT_EQ(merged.stats().drawCalls, 3u);
  EXPECT_EQ(merged.stats().textureUploads, 9u);
  // Same pixels where it counts: a texel of each square is its bitmap's (a frame of only
  // white would pass the comparison above).
  EXPECT_FALSE(near(frame.at(30, 30), kWhite, 10));
}

TEST_F(GlRendererTest, ABitmapOfAMovieThatGoesWhileItsDrawIsPendingStillDraws) {
  REQUIRE_GL(frame);
  auto bitmap = losslessBitmap(1, 1, {0x00C000FFu});
  FillStyle f;
  f.type = FillType::ClippedBitmap;
  f.bitmapId = bitmap->id;
  f.bitmap = bitmap;
  f.matrix.a = f.matrix.d = 2000;
  auto square = rectShape(0, 0, 2000, 2000, f);
  auto blue = rectShape(2000, 2000, 4000, 4000, solid(0, 0, 255));
  frame.clear();
  renderer.beginDisplay(frame.params());
  renderer.drawShape(*square, Matrix(), ColorTransform(), 0);
  renderer.endDisplay();
  // The movie and its bitmap go (their texture is deleted at the next display) while the draw
  // waits in the batch for the next movie.
  square.reset();
  f.bitmap.reset();
  bitmap.reset();
  renderer.beginDisplay(frame.params());
  renderer.drawShape(*blue, Matrix(), ColorTransform(), 0);
  renderer.endDisplay();
  frame.read();
  EXPECT_TRUE(near(frame.at(50, 50), Pixel{0, 192, 0, 255}, 1));
  EXPECT_TRUE(near(frame.at(150, 150), kBlue, 0));
}

// Makes `text` one record: `glyphs` squares of `font` from (x, y), `advance` apart.
void squareRow(TextDef& text, const std::shared_ptr<FontDef>& font, uint16_t id, Twips x, Twips y,
               uint16_t height, size_t glyphs, int advance) {
  text.id = id;
  TextRecord row;
  row.font = font;
  row.fontId = font->id;
  row.x = x;
  row.y = y;
  row.height = height;
  row.glyphs.assign(glyphs, GlyphEntry{0, advance});
  text.records = {row};
}

TEST_F(GlRendererTest, AllTheShapesOfAMaskMarkTheStencilInOneCall) {
  REQUIRE_GL(frame);
  // A mask of six bars and a line of glyphs, nested in a second mask, over translucent content.
  std::vector<std::shared_ptr<ShapeDef>> bars;
  for (int i = 0; i < 6; ++i)
    bars.push_back(rectShape(i * 650, 0, i * 650 + 400, 4000, solid(0, 0, 0)));
  auto font = squareFont();
  TextDef text;
  squareRow(text, font, 4, 0, 3800, 1024, 7, 560);
  auto outer = shapeOf({solid(0, 0, 0)}, {circlePath(2000, 2000, 1900, 1)});
  auto content = rectShape(0, 0, 4000, 4000, solid(255, 0, 0, 200));
  auto below = shapeOf({solid(0, 0, 255)}, {circlePath(1500, 1500, 1000, 1)});
  auto drawMovie = [&](GlRenderer& r) {
    frame.clear();
    r.beginDisplay(frame.params());
    r.drawShape(*below, Matrix(), ColorTransform(), 0);
    r.beginMask();
    r.drawShape(*outer, Matrix(), ColorTransform(), 0);
    r.endMaskShapes();
    r.beginMask();
    for (const auto& bar : bars) r.drawShape(*bar, Matrix(), ColorTransform(), 0);
    r.drawText(text, Matrix(), ColorTransform(), nullptr);
    r.endMaskShapes();
    r.drawShape(*content, Matrix(), ColorTransform(), 0);
    r.popMask();
    r.drawShape(*below, Matrix{1, 0, 0, 1, 1000, 1000}, ColorTransform(), 0);
    r.popMask();
    r.endDisplay();
    frame.read();
  };
  GlRenderer separate;
  const std::vector<uint8_t> expected = unbatched(separate, drawMovie);
  GlRenderer merged;
  drawMovie(merged);
  EXPECT_EQ(bytesApart(frame.pixels(), expected), 0);
  EXPECT_GE(separate.stats().drawCalls, 30u);
  // What lies below; each mask level marked, then unmarked; the content in each.
  EXPECT_EQ(merged.stats().drawCalls, 7u);
  EXPECT_TRUE(near(frame.at(10, 100), Pixel{255, 55, 55, 255}, 2)) << "a bar, inside the circle";
  EXPECT_TRUE(near(frame.at(30, 60), kBlue, 0)) << "between the bars";
}

// Masked movies drawn through the coverage texture and through the stencil (batching on in
// both) give the same bytes; the coverage texture takes far fewer calls.
TEST_F(GlRendererTest, MasksOfManyMoviesClipTheirContentInOneCallAndMatchTheStencil) {
  REQUIRE_GL(frame);
  LineStyle line;
  line.width = 160;
  line.color = RGBA{0, 90, 0, 140};  // translucent: painted once through the depth buffer
  auto ring =
      shapeOf({gradient(FillType::RadialGradient, {255, 0, 0, 220}, {0, 0, 255, 160}, 0.05f)},
              {circlePath(1000, 1000, 800, 1)}, {line});
  auto bar = rectShape(0, 700, 2000, 1300, solid(200, 120, 0, 200));
  auto under = rectShape(200, 200, 1800, 1800, solid(0, 160, 255, 180));
  auto disc = shapeOf({solid(0, 0, 0)}, {circlePath(1000, 1000, 600, 1)});
  auto cell = rectShape(0, 0, 120, 120, solid(0, 0, 0));
  auto spot = rectShape(-60, -60, 180, 180, solid(255, 0, 160, 230));
  auto font = squareFont();
  TextDef word;
  squareRow(word, font, 5, 100, 1400, 2048, 3, 1100);
  ColorTransform faded;
  faded.mul[3] = 0.6f;
  // A movie: what lies below, its mask (a disc, or the text), then masked content with
  // something inside the mask that only the stencil can clip (`inside`).
  enum Inside { kPlain, kLayer, kNested, kBackground };
  auto movie = [&](GlRenderer& r, const Matrix& at, Inside inside, bool textMask) {
    r.beginDisplay(frame.params());
    r.drawShape(*under, at, faded, 0);
    r.beginMask();
    if (textMask)
      r.drawText(word, at, ColorTransform(), nullptr);
    else
      r.drawShape(*disc, at, ColorTransform(), 0);
    r.endMaskShapes();
    r.drawShape(*ring, at, ColorTransform(), 0);
    if (inside == kLayer) {
      r.pushBlendMode(BlendMode::Multiply);
      r.drawShape(*bar, at, ColorTransform(), 0);
      r.popBlendMode();
    } else if (inside == kNested) {
      r.beginMask();
      r.drawShape(*bar, at, ColorTransform(), 0);
      r.endMaskShapes();
      r.drawShape(*under, at * Matrix{1, 0, 0, 1, 300, 300}, ColorTransform(), 0);
      r.popMask();
    } else if (inside == kBackground) {
      r.fillOpaqueBackground(TwipsRect{600, 1400, 600, 1400}, RGBA{255, 255, 0, 255},
                             ColorTransform());
    }
    r.drawShape(*bar, at, faded, 0);
    r.popMask();
    r.drawShape(*bar, at * Matrix{0, 1, -1, 0, 2000, 0}, faded, 0);
    r.endDisplay();
  };
  struct Case {
    const char* what;
    std::function<void(GlRenderer&, int frameNo)> scene;
    uint32_t depthIndices;
    uint64_t maxCoverageCalls;  // per frame
    bool fewerCalls;            // than the stencil
  };
  const Case cases[] = {
      {"twelve overlapping movies (more than the channels hold apart)",
       [&](GlRenderer& r, int) {
         for (int i = 0; i < 12; ++i)
           movie(r, Matrix{1, 0, 0, 1, float(i % 4) * 700, float(i / 4) * 900}, kPlain, i == 5);
       },
       FillBatch::kDepthIndices, 12, true},
      {"a viewport that starts inside the target",
       [&](GlRenderer& r, int) {
         engine::graphics::GpuState::instance().setViewport(
             engine::graphics::IntRect{17, 23, 150, 140});
         for (int i = 0; i < 6; ++i)
           movie(r, Matrix{1, 0, 0, 1, float(i % 3) * 900, float(i / 3) * 1200}, kPlain, i == 4);
         r.flushPending();
         engine::graphics::GpuState::instance().setViewport(
             engine::graphics::IntRect{0, 0, frame.width(), frame.height()});
       },
       FillBatch::kDepthIndices, 6, true},
      {"masks holding a layer, a nested mask and a background",
       [&](GlRenderer& r, int) {
         movie(r, Matrix(), kLayer, false);
         movie(r, Matrix{1, 0, 0, 1, 1500, 0}, kNested, false);
         movie(r, Matrix{1, 0, 0, 1, 0, 1500}, kBackground, true);
         movie(r, Matrix{1, 0, 0, 1, 1500, 1500}, kPlain, false);
       },
       FillBatch::kDepthIndices, 40, true},
      {"the batch drawn every few objects, inside the masks too",
       [&](GlRenderer& r, int) {
         for (int i = 0; i < 4; ++i)
           movie(r, Matrix{1, 0, 0, 1, float(i) * 600, float(i) * 500}, kPlain, false);
       },
       5, 40, false},
      // 306 masks apart from each other use up a channel's ids: the texture is cleared and the
      // ids start again; the next frame puts them elsewhere, where the old marks must not count.
      {"more masks than a channel has ids, over two frames",
       [&](GlRenderer& r, int frameNo) {
         r.beginDisplay(frame.params());
         for (int i = 0; i < 306; ++i) {
           const Matrix at{1, 0, 0, 1, float(i % 18) * 220 + frameNo * 60, float(i / 18) * 230};
           r.beginMask();
           r.drawShape(*cell, at, ColorTransform(), 0);
           r.endMaskShapes();
           r.drawShape(*spot, at, ColorTransform(), 0);
           r.popMask();
         }
         r.endDisplay();
       },
       FillBatch::kDepthIndices, 4, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels[2];
    uint64_t calls[2] = {};
    for (bool coverage : {false, true}) {
      GlRenderer r;
      r.setCoverageMasks(coverage);
      r.setDepthIndexLimit(c.depthIndices);
      for (int frameNo = 0; frameNo < 2; ++frameNo) {
        frame.clear();
        const uint64_t before = r.stats().drawCalls;
        c.scene(r, frameNo);
        r.flushPending();
        calls[coverage] = r.stats().drawCalls - before;
        frame.read();
      }
      pixels[coverage] = frame.pixels();
    }
    EXPECT_TRUE(pixels[0] == pixels[1])
        << c.what << ": " << bytesApart(pixels[0], pixels[1]) << " bytes differ";
    EXPECT_LE(calls[1], c.maxCoverageCalls) << c.what;
    if (c.fewerCalls) {
      EXPECT_LT(calls[1], calls[0]) << c.what;
    }
  }
}

// Masks nested past the stencil's reach: one logged error, the deeper masks' content drawn
// unclipped (inside the ones in force), the same whether the outermost starts in the coverage
// texture or in the stencil; the display goes on to draw what follows.
TEST_F(GlRendererTest, MasksNestedPastTheStencilsReachAreLoggedOnceAndDrawnUnclipped) {
  REQUIRE_GL(frame);
  auto band = rectShape(0, 0, 4000, 3000, solid(0, 0, 0));
  auto dot = rectShape(1900, 1900, 2100, 2100, solid(255, 0, 0, 40));
  auto after = rectShape(0, 3200, 4000, 4000, solid(0, 0, 255));
  std::vector<uint8_t> pixels[2];
  for (bool coverage : {false, true}) {
    LogCapture log;
    GlRenderer r;
    r.setCoverageMasks(coverage);
    frame.clear();
    r.beginDisplay(frame.params());
    constexpr int kLevels = 400;
    for (int i = 0; i < kLevels; ++i) {
      r.beginMask();
      r.drawShape(*band, Matrix{1, 0, 0, 1, float(i % 7) * 10, 0}, ColorTransform(), 0);
      r.endMaskShapes();
      r.drawShape(*dot, Matrix(), ColorTransform(), 0);
    }
    for (int i = 0; i < kLevels; ++i) r.popMask();
    r.drawShape(*after, Matrix(), ColorTransform(), 0);
    r.endDisplay();
    r.flushPending();
    frame.read();
    pixels[coverage] = frame.pixels();
    EXPECT_EQ(log.count("nested too deep"), 1u) << log.all();
    EXPECT_TRUE(near(frame.at(100, 190), kBlue, 0)) << "drawn after the masks";
    // Every level's dot, the unclipped ones too, stacks up in the middle.
    EXPECT_LT(frame.at(100, 100).g, 10);
  }
  EXPECT_TRUE(pixels[0] == pixels[1]) << bytesApart(pixels[0], pixels[1]) << " bytes differ";
}

// A mask's shapes may hold a masked sprite of their own: that inner mask clips nothing (its
// content joins the outer mask's shapes), and nothing of either paints the target.
TEST_F(GlRendererTest, AMaskInsideAnotherMasksShapesAddsItsContentToThemAndPaintsNothing) {
  REQUIRE_GL(frame);
  auto leftHalf = rectShape(0, 0, 2000, 4000, solid(0, 255, 0));
  auto innerShape = rectShape(0, 0, 4000, 1000, solid(0, 255, 0));
  auto bottomRight = rectShape(2000, 2000, 4000, 4000, solid(0, 255, 0));
  auto topRight = rectShape(3000, 0, 4000, 2000, solid(0, 255, 0));
  auto content = rectShape(0, 0, 3000, 4000, solid(255, 0, 0));
  for (bool coverage : {false, true}) {
    SCOPED_TRACE(coverage ? "coverage texture" : "stencil");
    GlRenderer r;
    r.setCoverageMasks(coverage);
    frame.clear();
    r.beginDisplay(frame.params());
    r.beginMask();
    r.drawShape(*leftHalf, Matrix(), ColorTransform(), 0);
    r.beginMask();  // a masked sprite among the outer mask's shapes
    r.drawShape(*innerShape, Matrix(), ColorTransform(), 0);
    r.endMaskShapes();
    r.drawShape(*bottomRight, Matrix(), ColorTransform(), 0);
    r.popMask();
    r.drawShape(*topRight, Matrix(), ColorTransform(), 0);
    r.endMaskShapes();
    r.drawShape(*content, Matrix(), ColorTransform(), 0);
    r.popMask();
    r.endDisplay();
    r.flushPending();
    frame.read();
    EXPECT_TRUE(near(frame.at(50, 150), kRed, 0));
    EXPECT_TRUE(near(frame.at(125, 150), kRed, 0)) << "the inner mask's content is mask shape";
    EXPECT_TRUE(near(frame.at(125, 25), kWhite, 0)) << "the inner mask's own shape clips nothing";
    EXPECT_TRUE(near(frame.at(125, 75), kWhite, 0));
    // Right of the content nothing is drawn: no mask shape paints.
    EXPECT_TRUE(near(frame.at(175, 150), kWhite, 0));
    EXPECT_TRUE(near(frame.at(175, 50), kWhite, 0));
    EXPECT_TRUE(near(frame.at(175, 10), kWhite, 0));
  }
}

TEST_F(GlRendererTest, AfterReleasingGlEverythingIsRebuiltAndDrawnAgain) {
  REQUIRE_GL(frame);
  auto shape =
      rectShape(1000, 1000, 3000, 3000,
                gradient(FillType::RadialGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.1f));
  for (bool contextAlive : {true, false}) {
    draw(*shape);
    const uint64_t tess = renderer.stats().tessellations, ramps = renderer.stats().rampUploads;
    renderer.releaseGl(contextAlive);
    draw(*shape);
    EXPECT_EQ(renderer.stats().tessellations, tess + 1);
    EXPECT_EQ(renderer.stats().rampUploads, ramps + 1);
    EXPECT_TRUE(near(frame.at(100, 100), kRed, 4));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(GlRendererTest, OffScreenShapesAreCulled) {
  REQUIRE_GL(frame);
  auto far = rectShape(100000, 0, 101000, 1000, solid(255, 0, 0));
  renderer.beginDisplay(frame.params());
  renderer.drawShape(*far, Matrix(), ColorTransform(), 0);
  renderer.endDisplay();
  EXPECT_EQ(renderer.stats().frameCulled, 1u);
  EXPECT_EQ(renderer.stats().frameDrawCalls, 0u);
  EXPECT_EQ(renderer.stats().tessellations, 0u);
}

TEST_F(GlRendererTest, BackgroundFillsTheFrameRectangleOnlyWhenAskedTo) {
  REQUIRE_GL(frame);
  DisplayParams p = frame.params(0.5f);  // the frame covers the middle 100x100 px
  p.hasBackground = true;
  p.background = RGBA{0, 128, 0, 255};
  for (bool on : {false, true}) {
    renderer.setDrawBackground(on);
    frame.clear();
    renderer.beginDisplay(p);
    renderer.endDisplay();
    frame.read();
    EXPECT_TRUE(near(frame.at(100, 100), on ? Pixel{0, 128, 0, 255} : kWhite, 0)) << on;
    EXPECT_TRUE(near(frame.at(10, 10), kWhite, 0));
  }
}

// The renderer works through the shared state cache: it reads no GL state back, the cache
// describes GL truly afterwards (so the engine's next draw re-binds only what differs), and a
// second display changes nothing that the first one left right.
TEST_F(GlRendererTest, DrawsThroughTheSharedStateCacheWithoutReadingGlBack) {
  REQUIRE_GL(frame);
  namespace gfx = engine::graphics;
  gfx::GpuState& state = gfx::GpuState::instance();
  GLuint tex = 0;
  glGenTextures(1, &tex);
  auto g = rectShape(0, 0, 4000, 4000,
                     gradient(FillType::LinearGradient, {255, 0, 0, 255}, {0, 0, 255, 255}, 0.1f));
  auto display = [&] {
    renderer.beginDisplay(frame.params());
    renderer.beginMask();
    renderer.drawShape(*g, Matrix(), ColorTransform(), 0);
    renderer.endMaskShapes();
    renderer.drawShape(*g, Matrix(), ColorTransform(), 0);
    renderer.popMask();
    renderer.endDisplay();
  };
  display();  // makes the mask's coverage target (making a target reads its status back)
  state.claim(nullptr);
  state.bindTexture(0, tex);
  state.setBlend(gfx::BlendFunc::alphaOver());
  state.enableVertexAttribs(0x7);
  state.resetCounters();
  display();
  EXPECT_EQ(state.counters().stateReadBacks, 0u);
  EXPECT_GT(state.counters().blendChanges, 0u);

  GLint program = 0, bound = 0, buffer = 0, src = 0, dst = 0, en[3] = {};
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  for (GLuint i = 0; i < 3; ++i) glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &en[i]);
  EXPECT_EQ(GLuint(program), state.currentProgram());
  EXPECT_NE(program, 0);
  EXPECT_EQ(GLuint(buffer), state.boundArrayBuffer());
  EXPECT_EQ(src, GL_ONE);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(state.currentBlend() == gfx::BlendFunc::premultipliedOver());
  EXPECT_TRUE(en[0] && en[1] && !en[2]);
  EXPECT_EQ(state.enabledVertexAttribs(), 0x3u);
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_FALSE(state.currentStencil().enabled);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), state.boundTexture(0));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  state.resetCounters();
  display();
  EXPECT_EQ(state.counters().blendChanges, 0u);
  EXPECT_EQ(state.counters().stateReadBacks, 0u);
  state.invalidate();  // the reads above switched the active unit behind the cache
  state.forgetTexture(tex);
  glDeleteTextures(1, &tex);
}

}  // namespace
