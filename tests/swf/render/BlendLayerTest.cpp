// Blend layers over the blended object's own bounds: every mode, on the stage, in a group, around
// and under masks, inside filters and bitmap caches and nested, gives the pixels a layer over the
// whole view gives, for objects inside the view, across its edge and small; alpha and erase still
// reach the group outside the object as they did; a small object costs a small layer; steady frames
// allocate nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "RenderTestSupport.h"
#include "engine/graphics/GpuState.h"
#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "swf/render/GlRenderer.h"
#include "tests/swf/support/SwfTestSupport.h"

using namespace swftest;
using swf::render::GlRenderer;

namespace {

namespace gfx = engine::graphics;

const BlendMode kModes[] = {BlendMode::Layer,    BlendMode::Multiply, BlendMode::Screen,
                            BlendMode::Lighten,  BlendMode::Darken,   BlendMode::Difference,
                            BlendMode::Add,      BlendMode::Subtract, BlendMode::Invert,
                            BlendMode::Alpha,    BlendMode::Erase,    BlendMode::Overlay,
                            BlendMode::Hardlight};

Twips tw(float px) { return Twips(px * 20); }

TwipsRect box(float x, float y, float w, float h) {
  return TwipsRect{tw(x), tw(x + w), tw(y), tw(y + h)};
}

// The movie's 200 x 200 px stage one to one onto the frame, y down; sizes in pixels.
class BlendLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    stage = rectShape(0, 0, 4000, 4000, solid(100, 150, 200));
    stripe = rectShape(0, 1200, 4000, 2400, solid(255, 255, 0, 128));
  }
  // The blended object: an opaque square and a translucent triangle over it (slanted edges, a
  // group whose parts overlap), over (x, y)..(x + s, y + s) px.
  struct Object {
    std::shared_ptr<ShapeDef> square, triangle;
    TwipsRect bounds;
  };
  static Object objectAt(float x, float y, float s) {
    Object o;
    o.square = rectShape(tw(x), tw(y), tw(x + 0.7f * s), tw(y + 0.7f * s), solid(200, 100, 50));
    o.triangle = shapeOf({solid(30, 200, 120, 160)}, {polygon({{tw(x + 0.3f * s), tw(y + 0.3f * s)},
                                                               {tw(x + s), tw(y + 0.4f * s)},
                                                               {tw(x + 0.5f * s), tw(y + s)}},
                                                              0, 1)});
    o.bounds = box(x, y, s, s);
    return o;
  }
  void drawObject(const Object& o) {
    renderer.drawShape(*o.square, Matrix(), ColorTransform(), 0);
    renderer.drawShape(*o.triangle, Matrix(), ColorTransform(), 0);
  }
  // Draws one frame: the stage, then `scene`; `own` gives the blend layers their bounds, else
  // they are unknown and cover the whole current target.
  void drawFrame(const std::function<void(bool own)>& scene, bool own,
                 const gfx::IntRect* viewport = nullptr) {
    frame.clear();
    if (viewport) gfx::GpuState::instance().setViewport(*viewport);
    renderer.beginDisplay(frame.params());
    renderer.drawShape(*stage, Matrix(), ColorTransform(), 0);
    renderer.drawShape(*stripe, Matrix(), ColorTransform(), 0);
    scene(own);
    renderer.endDisplay();
    gfx::GpuState::instance().flushPending();
    if (viewport)
      gfx::GpuState::instance().setViewport(gfx::IntRect{0, 0, frame.width(), frame.height()});
    frame.read();
  }
  static TwipsRect boundsIf(bool own, const TwipsRect& b) { return own ? b : TwipsRect{}; }

  GlFrame frame;
  GlRenderer renderer;
  std::shared_ptr<ShapeDef> stage, stripe;
};

int pixelsApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance,
                int* firstAt = nullptr) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    bool same = true;
    for (int k = 0; k < 4; ++k) same = same && std::abs(int(a[i + k]) - int(b[i + k])) <= tolerance;
    if (!same && n++ == 0 && firstAt) *firstAt = int(i / 4);
  }
  return n;
}

std::string describe(const std::vector<uint8_t>& rgba, int pixel) {
  if (pixel < 0) return "none";
  const uint8_t* p = &rgba[size_t(pixel) * 4];
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]);
}

// Every mode in every setting and place gives what the view-sized layer gives (within one
// level: the object lands on the same pixels of a shifted target, where the rasteriser may
// round an edge's coverage the other way), and something of it shows.
TEST_F(BlendLayers, OwnSizedLayersGiveTheViewSizedLayersPixels) {
  REQUIRE_GL(frame);
  // Above the diagonal from the bottom left to the top right corner: part of every place.
  auto maskShape = shapeOf({solid(0, 0, 0)}, {polygon({{0, 0}, {4000, 0}, {0, 4000}}, 0, 1)});
  Filter glow;
  glow.kind = Filter::Kind::Glow;
  glow.color = RGBA{0, 0, 255, 255};
  glow.blurX = glow.blurY = 6;
  glow.strength = 2;
  const FilterList glowList{glow};
  ColorTransform faded;
  faded.mul[3] = 0.6f;
  struct Place {
    const char* name;
    float x, y, size;
  };
  const Place places[] = {{"inside the view", 60, 60, 60},
                          {"across the left and bottom edges", -25, 165, 60},
                          {"small", 101.3f, 97.6f, 6}};
  for (const Place& place : places) {
    const Object o = objectAt(place.x, place.y, place.size);
    const Object corner = objectAt(place.x, place.y, place.size / 2);
    const TwipsRect group = box(place.x - 10, place.y - 10, place.size + 20, place.size + 20);
    auto holdingMask = shapeOf({solid(0, 0, 0)}, {polygon({{o.bounds.xMin, o.bounds.yMin},
                                                           {o.bounds.xMax, o.bounds.yMin},
                                                           {o.bounds.xMin, o.bounds.yMax}},
                                                          0, 1)});
    auto groupCover =
        rectShape(group.xMin, group.yMin, group.xMax, group.yMax, solid(255, 0, 0, 200));
    for (BlendMode mode : kModes) {
      struct Setting {
        const char* name;
        std::function<void(bool)> scene;
        bool acts;  // the mode has a layer below it to act on
        int tolerance = 1;
      };
      const bool needsGroup = mode == BlendMode::Alpha || mode == BlendMode::Erase;
      // The object inside a layer group that covers more than it.
      const std::function<void(bool)> inGroup = [&](bool own) {
        renderer.pushBlendMode(BlendMode::Layer, boundsIf(own, group));
        renderer.drawShape(*groupCover, Matrix(), ColorTransform(), 0);
        renderer.pushBlendMode(mode, boundsIf(own, o.bounds));
        drawObject(o);
        renderer.popBlendMode();
        renderer.popBlendMode();
      };
      const Setting settings[] = {
          {"on the stage",
           [&](bool own) {
             renderer.pushBlendMode(mode, boundsIf(own, o.bounds));
             drawObject(o);
             renderer.popBlendMode();
           },
           !needsGroup},
          {"in a layer group", inGroup, true},
          {"under a mask",
           [&](bool own) {
             renderer.beginMask();
             renderer.drawShape(*maskShape, Matrix(), ColorTransform(), 0);
             renderer.endMaskShapes();
             inGroup(own);
             renderer.popMask();
           },
           true},
          {"holding a mask",
           [&](bool own) {
             renderer.pushBlendMode(mode, boundsIf(own, o.bounds));
             renderer.beginMask();
             renderer.drawShape(*holdingMask, Matrix(), ColorTransform(), 0);
             renderer.endMaskShapes();
             drawObject(o);
             renderer.popMask();
             renderer.popBlendMode();
           },
           !needsGroup},
          {"inside a glow",
           [&](bool own) {
             renderer.pushFilters(glowList, group);
             renderer.drawShape(*groupCover, Matrix(), ColorTransform(), 0);
             renderer.pushBlendMode(mode, boundsIf(own, o.bounds));
             drawObject(o);
             renderer.popBlendMode();
             renderer.popFilters();
           },
           true, 2},  // the glow's strength doubles a level of difference in the object's edges
          {"inside a faded bitmap cache",
           [&](bool own) {
             if (!renderer.pushBitmapCache(group, faded)) return;
             inGroup(own);
             renderer.popBitmapCache();
           },
           true},
          {"nested in a multiplied object",
           [&](bool own) {
             renderer.pushBlendMode(BlendMode::Multiply, boundsIf(own, o.bounds));
             drawObject(o);
             renderer.pushBlendMode(mode, boundsIf(own, corner.bounds));
             drawObject(corner);
             renderer.popBlendMode();
             renderer.popBlendMode();
           },
           true},
      };
      for (const Setting& setting : settings) {
        const std::string what =
            std::string(place.name) + ", " + setting.name + ", mode " + std::to_string(int(mode));
        drawFrame(setting.scene, false);
        const std::vector<uint8_t> viewSized = frame.pixels();
        const int64_t viewPixels = renderer.stats().frameLayerPixels;
        drawFrame(setting.scene, true);
        int first = -1;
        EXPECT_EQ(pixelsApart(frame.pixels(), viewSized, setting.tolerance, &first), 0)
            << what << ": first at " << first % frame.width() << ", " << first / frame.width()
            << ", " << describe(frame.pixels(), first) << " against " << describe(viewSized, first);
        EXPECT_LE(renderer.stats().frameLayerPixels, viewPixels) << what;
        if (!setting.acts) continue;
        // The comparison proves nothing unless the blended object shows.
        drawFrame([&](bool) {}, false);
        EXPECT_GT(pixelsApart(frame.pixels(), viewSized, 2), 0) << what;
      }
    }
  }
}

// Alpha keeps the group only where the object is (its pixels outside its bounds are transparent:
// the group keeps nothing there), erase cuts the group only where the object is; with layers of
// the objects' own size as with layers over the view. A viewport that starts inside the target
// composites onto the right pixels.
TEST_F(BlendLayers, AlphaAndEraseReachTheGroupOutsideTheObjectAsBefore) {
  REQUIRE_GL(frame);
  const Pixel kStage{100, 150, 200, 255}, kGroup{255, 0, 0, 255};
  auto cover = rectShape(tw(20), tw(20), tw(180), tw(100), solid(255, 0, 0));
  auto object = rectShape(tw(60), tw(40), tw(100), tw(80), solid(0, 0, 0, 255));
  const gfx::IntRect inset{17, 23, 160, 150};
  for (bool own : {false, true})
    for (const gfx::IntRect* viewport : {static_cast<const gfx::IntRect*>(nullptr), &inset})
      for (BlendMode mode : {BlendMode::Alpha, BlendMode::Erase}) {
        drawFrame(
            [&](bool ownBounds) {
              renderer.pushBlendMode(
                  BlendMode::Layer,
                  boundsIf(ownBounds, TwipsRect{tw(20), tw(180), tw(20), tw(100)}));
              renderer.drawShape(*cover, Matrix(), ColorTransform(), 0);
              renderer.pushBlendMode(
                  mode, boundsIf(ownBounds, TwipsRect{tw(60), tw(100), tw(40), tw(80)}));
              renderer.drawShape(*object, Matrix(), ColorTransform(), 0);
              renderer.popBlendMode();
              renderer.popBlendMode();
            },
            own, viewport);
        const bool alpha = mode == BlendMode::Alpha;
        // In view pixels of the (possibly inset) viewport, read from the top of the frame.
        const int ox = viewport ? viewport->x : 0;
        const int oy = viewport ? frame.height() - viewport->y - viewport->height : 0;
        const float sx = viewport ? viewport->width / 200.0f : 1,
                    sy = viewport ? viewport->height / 200.0f : 1;
        auto at = [&](int x, int y) { return frame.at(ox + int(x * sx), oy + int(y * sy)); };
        const std::string what = std::string(alpha ? "alpha" : "erase") + (own ? " own" : " view") +
                                 (viewport ? " inset" : "");
        EXPECT_TRUE(near(at(80, 50), alpha ? kGroup : kStage, 1)) << what;   // on the object
        EXPECT_TRUE(near(at(150, 50), alpha ? kStage : kGroup, 1)) << what;  // in the group
        EXPECT_TRUE(near(at(30, 150), kStage, 1)) << what;                   // below the group
      }
}

// A small additive glow costs a small layer and a small composite, not two passes over the view;
// so does a large object seen only through a small mask.
TEST_F(BlendLayers, SmallObjectsGetSmallLayers) {
  REQUIRE_GL(frame);
  const Object small = objectAt(90, 90, 10), large = objectAt(10, 10, 180);
  auto window = rectShape(tw(100), tw(100), tw(110), tw(108), solid(0, 0, 0));
  std::vector<uint8_t> masked[2];
  for (bool own : {false, true}) {
    drawFrame(
        [&](bool ownBounds) {
          renderer.pushBlendMode(BlendMode::Add, boundsIf(ownBounds, small.bounds));
          drawObject(small);
          renderer.popBlendMode();
        },
        own);
    // The layer and its composite, 10 px and the edge room rounded up to 32.
    EXPECT_EQ(renderer.stats().frameLayerPixels, own ? 2 * 32 * 32 : 2 * 200 * 200);
    drawFrame(
        [&](bool ownBounds) {
          renderer.beginMask();
          renderer.drawShape(*window, Matrix(), ColorTransform(), 0);
          renderer.endMaskShapes();
          renderer.pushBlendMode(BlendMode::Multiply, boundsIf(ownBounds, large.bounds));
          drawObject(large);
          renderer.popBlendMode();
          renderer.popMask();
        },
        own);
    EXPECT_EQ(renderer.stats().frameLayerPixels, own ? 2 * 32 * 32 : 2 * 200 * 200);
    masked[own] = frame.pixels();
  }
  EXPECT_EQ(pixelsApart(masked[0], masked[1], 0), 0);
  EXPECT_FALSE(near(frame.at(105, 104), Pixel{178, 203, 100, 255}, 2));  // multiplied in view
  EXPECT_TRUE(near(frame.at(112, 104), Pixel{178, 203, 100, 255}, 0));   // masked off
}

// Blended objects of several modes moving by fractions of a pixel every frame share the targets
// kept from the frames before: a steady frame allocates nothing.
TEST_F(BlendLayers, SteadyFramesOfSmallBlendedObjectsAllocateNothing) {
  REQUIRE_GL(frame);
  const BlendMode modes[] = {BlendMode::Add, BlendMode::Multiply, BlendMode::Layer,
                             BlendMode::Screen};
  std::vector<Object> objects;
  for (int i = 0; i < 12; ++i)
    objects.push_back(
        objectAt(float(i % 4) * 45 + 5, float(i / 4) * 60 + 5, 20 + float(i % 3) * 6));
  auto frameAt = [&](int n) {
    const Matrix moved{1, 0, 0, 1, float(n % 4) * 7, float(n % 3) * 5};
    renderer.beginDisplay(frame.params());
    renderer.drawShape(*stage, Matrix(), ColorTransform(), 0);
    for (size_t i = 0; i < objects.size(); ++i) {
      const Object& o = objects[i];
      TwipsRect b = o.bounds;
      b.xMin += Twips(moved.tx);
      b.xMax += Twips(moved.tx);
      b.yMin += Twips(moved.ty);
      b.yMax += Twips(moved.ty);
      renderer.pushBlendMode(modes[i % 4], b);
      renderer.drawShape(*o.square, moved, ColorTransform(), 0);
      renderer.drawShape(*o.triangle, moved, ColorTransform(), 0);
      if (i % 4 == 2) {  // a group with alpha cut into it
        renderer.pushBlendMode(BlendMode::Alpha, b);
        renderer.drawShape(*o.square, moved, ColorTransform(), 0);
        renderer.popBlendMode();
      }
      renderer.popBlendMode();
    }
    renderer.endDisplay();
    gfx::GpuState::instance().flushPending();
  };
  for (int n = 0; n < 8; ++n) frameAt(n);
  frame.gl().finish();
  startCountingAllocations();
  for (int n = 8; n < 12; ++n) frameAt(n);
  EXPECT_EQ(stopCountingAllocations(), 0);
}

// A movie's blended sprite whose child casts a shadow past the sprite's own shapes: the player
// gives the blend layer room for the shadow, which shows all round the square alike.
TEST_F(BlendLayers, ChildrensFiltersReachBeyondTheBlendedSpritesShapes) {
  REQUIRE_GL(frame);
  const std::vector<uint8_t> bytes = swftest::movieBytes("layers");
  std::string error;
  auto def = parseMovie(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(def) << error;
  auto movie = MovieInstance::create(MovieDefinition::create(std::move(def)));
  ASSERT_TRUE(movie);
  setRenderer(&renderer);
  frame.clear();
  movie->display(frame.params().matrix);
  frame.read();
  setRenderer(nullptr);
  // The red square covers 80..120 px; the shadow adds blue to the grey stage around it.
  EXPECT_TRUE(near(frame.at(100, 100), Pixel{255, 90, 90, 255}, 1));
  EXPECT_TRUE(near(frame.at(40, 100), Pixel{90, 90, 90, 255}, 0));
  // Left and right alike (a box blur's even sizes lean a pixel down the screen), and blue past
  // the layer's four pixels of edge room on every side.
  for (int d = 1; d <= 8; ++d) {
    const Pixel left = frame.at(80 - d, 100), right = frame.at(119 + d, 100);
    EXPECT_TRUE(near(left, right, 2)) << d;
    if (d > 5) continue;
    for (const Pixel& p : {left, right, frame.at(100, 80 - d), frame.at(100, 119 + d)})
      EXPECT_GT(p.b, 100) << d;
  }
}

}  // namespace
