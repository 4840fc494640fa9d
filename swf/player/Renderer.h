// What the player asks of a renderer to draw a frame; swf/render implements it with GLES2.
#pragma once

#include <cstdint>
#include <string>

#include "swf/parse/Bitmap.h"
#include "swf/parse/Filter.h"
#include "swf/parse/Font.h"
#include "swf/parse/Shape.h"
#include "swf/parse/Types.h"

namespace swf {

class GlyphProvider;

// Flash's stage quality. Low draws no anti-aliasing at all (each pixel takes the colour at its
// centre) and never smooths bitmaps; medium, high and best anti-alias edges and smooth the
// bitmaps whose fills ask for it.
enum class StageQuality : uint8_t { Low, Medium, High, Best };

// "low", "medium", "high" or "best" (any case); false for anything else.
bool parseStageQuality(const std::string& text, StageQuality& out);
const char* stageQualityName(StageQuality quality);

// Blend modes of display objects, numbered as PlaceObject3 stores them (0 is normal too).
enum class BlendMode : uint8_t {
  Normal = 1,
  Layer = 2,
  Multiply = 3,
  Screen = 4,
  Lighten = 5,
  Darken = 6,
  Difference = 7,
  Add = 8,
  Subtract = 9,
  Invert = 10,
  Alpha = 11,
  Erase = 12,
  Overlay = 13,
  Hardlight = 14,
};

struct DisplayParams {
  // Movie space (twips) to clip space, column-major 4x4 as the engine hands it over
  // (projection x model-view). Shape matrices below map into movie space.
  float matrix[16];
  TwipsRect frameRect;  // the movie's stage in twips
  bool hasBackground = false;
  RGBA background;
  StageQuality quality = StageQuality::High;  // the movie's
  // The movie being drawn, for what a renderer accounts per movie (null: none).
  const struct MovieDef* movie = nullptr;
};

// Called on the main thread with a current GL context, once per display:
//   beginDisplay, then draw* and mask calls in depth order, then endDisplay.
// Masks nest: beginMask, the mask's shapes drawn with draw*, endMaskShapes (content now
// clipped by the union of those shapes), the masked content, popMask. Nothing is owned by the
// renderer; definitions outlive the display call (cache per definition in renderCache).
class Renderer {
 public:
  virtual ~Renderer() = default;

  virtual void beginDisplay(const DisplayParams& params) = 0;
  virtual void endDisplay() = 0;

  // `matrix` maps shape space to movie space; `ratio` is the place ratio (0..65535); a morph
  // shape arrives as the shape in between for that ratio.
  virtual void drawShape(const ShapeDef& shape, const Matrix& matrix, const ColorTransform& cxform,
                         uint16_t ratio) = 0;
  // Static text: `matrix` maps character space to movie space and the renderer applies
  // text.matrix (text space to character space) itself. Device fonts (no outlines) are drawn
  // through `glyphs` when it is not null.
  virtual void drawText(const TextDef& text, const Matrix& matrix, const ColorTransform& cxform,
                        GlyphProvider* glyphs) = 0;

  // A display object with a blend mode other than normal: what is drawn until the matching
  // pop is composited onto what lies below with `mode`. Pairs nest. Renderers without blend
  // support draw it normally. `bounds`: the extent of what the object draws (movie space), its
  // own and its children's filters included (addFilterReach), empty when unknown.
  virtual void pushBlendMode(BlendMode mode, const TwipsRect& bounds = TwipsRect{}) {
    (void)mode;
    (void)bounds;
  }
  virtual void popBlendMode() {}
  // A display object with filters: what is drawn until the matching pop is the filters'
  // input, and their output goes onto what lies below. Inside a blend mode's pair when the
  // object has both. `filters` outlives the pop. `bounds`: the extent of what the object draws
  // (movie space), its children's filters included, empty when unknown.
  virtual void pushFilters(const FilterList& filters, const TwipsRect& bounds = TwipsRect{}) {
    (void)filters;
    (void)bounds;
  }
  virtual void popFilters() {}
  // Grows `bounds` (movie space, not empty) by how far `filters` carry an object's pixels
  // beyond its edges as this renderer draws them. Renderers without filters leave it.
  virtual void addFilterReach(const FilterList& filters, TwipsRect& bounds) const {
    (void)filters;
    (void)bounds;
  }
  // A bitmap-cached display object (cacheAsBitmap) with a colour transform: Flash draws it into
  // a bitmap of its own and draws that through `cxform`, so the object's parts are composited
  // as one group (overlapping parts of a faded object do not show through each other). True
  // when the renderer does so: what is drawn until popBitmapCache (without `cxform`) is the
  // group. False: nothing to pop, the caller draws the object through `cxform` as usual.
  // `bounds`: the object's extent (movie space), its children's filters included.
  virtual bool pushBitmapCache(const TwipsRect& bounds, const ColorTransform& cxform) {
    (void)bounds;
    (void)cxform;
    return false;
  }
  virtual void popBitmapCache() {}
  // A display object Flash draws through a bitmap of its own (filters or cacheAsBitmap) whose
  // origin `matrix` places (movie space): what is drawn until the matching pop lands where that
  // bitmap, laid on the screen's pixel grid, puts it. Outside the filter and cache pairs.
  virtual void pushBitmapOrigin(const Matrix& matrix) { (void)matrix; }
  virtual void popBitmapOrigin() {}
  // A display object's opaque background: `color` (its alpha ignored: the background is opaque)
  // through `cxform` over `bounds` (movie space), widened to whole pixels, drawn before the
  // object itself.
  virtual void fillOpaqueBackground(const TwipsRect& bounds, const RGBA& color,
                                    const ColorTransform& cxform) {
    (void)bounds;
    (void)color;
    (void)cxform;
  }

  virtual void beginMask() = 0;
  virtual void endMaskShapes() = 0;
  virtual void popMask() = 0;
};

}  // namespace swf
