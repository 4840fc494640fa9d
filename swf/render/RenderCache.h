// What the GL renderer keeps per definition (in CharacterDef::renderCache): the shape converted
// to tessellator geometry, its fills resolved for the shaders, and meshes per scale bucket.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/Shape.h"
#include "swf/parse/Text.h"
#include "swf/render/GlPrograms.h"
#include "swf/render/ShapeGeometry.h"

namespace swf {
namespace render {

// GL names whose owner died; the renderer that made them deletes them at its next display,
// in its own context. Shared by the renderer and every cache entry it made.
struct GlGarbage {
  std::vector<unsigned> buffers;
  std::vector<unsigned> textures;
};

// One uploaded mesh: a vertex buffer of triangles in twips and its batches.
// The placement on the pixel grid a mesh with pixel-hinted strokes was made for: shape twips
// to window pixels. Another placement reuses the mesh only when it puts every point at the same
// place within a pixel (1/64 px), so the snapped strokes still meet the grid. A mesh of exact
// pixels (no anti-aliasing) is reused only by the same matrix moved by whole pixels, and only
// when nothing of the shape was cut off at the window (else by the same placement and window).
struct PixelGridKey {
  bool used = false;
  double toPixels[6] = {1, 0, 0, 1, 0, 0};
  bool exactPixels = false;
  int width = 0, height = 0;  // the window, for exact pixels
  bool wholeShape = false;    // exact pixels: the mesh covers every pixel of the shape
  bool matches(const PixelGridKey& o) const {
    if (used != o.used || exactPixels != o.exactPixels) return false;
    if (!used) return true;
    if (exactPixels) return matchesExactly(o);
    for (int i = 0; i < 4; ++i)
      if (std::fabs(toPixels[i] - o.toPixels[i]) > 1e-6 * (std::fabs(toPixels[i]) + 1e-9))
        return false;
    for (int i = 4; i < 6; ++i) {
      const double d = toPixels[i] - o.toPixels[i];
      if (std::fabs(d - std::round(d)) > 1.0 / 64) return false;
    }
    return true;
  }

 private:
  bool matchesExactly(const PixelGridKey& o) const {
    if (!std::equal(toPixels, toPixels + 4, o.toPixels)) return false;
    const double dx = o.toPixels[4] - toPixels[4], dy = o.toPixels[5] - toPixels[5];
    if (dx == 0 && dy == 0 && width == o.width && height == o.height) return true;
    // Points are put on whole twips after the matrix, which a whole-pixel move keeps. Matrices
    // come through floats, so a whole-pixel move lands within about 1e-5 px of whole.
    constexpr double kSamePlace = 1e-4;
    return wholeShape && std::fabs(dx - std::round(dx)) < kSamePlace &&
           std::fabs(dy - std::round(dy)) < kSamePlace;
  }
};

struct CachedMesh {
  int bucket = 0;
  bool antialiased = true;    // made with coverage fringes (any quality but low)
  int coverageLevels = 0;     // the fringes' coverage steps (medium quality), 0: smooth
  PixelGridKey grid;          // shapes with hinted strokes: the placement they snap for
  float nonScalingWidth = 1;  // what non-scaling strokes were made for (shapes that have them)
  unsigned vbo = 0;
  uint32_t vertexCount = 0;
  std::vector<MeshBatch> batches;
  std::vector<float> cpu;  // the buffer's x, y, coverage per vertex, for merged solid draws
  uint64_t lastUse = 0;
  size_t bytes = 0;  // what it holds, CPU copy and vertex buffer together
};

// Bytes held by the meshes of every shape entry of one renderer; each entry gives back what
// its meshes hold when it goes.
struct MeshAccount {
  size_t bytes = 0;
};

// A fill or stroke paint ready for the shaders. Gradient ramps are made on first draw.
struct Paint {
  FillKind kind = FillKind::Solid;
  Spread spread = Spread::Pad;
  bool repeat = false, smooth = true;
  bool linearRgb = false;
  float color[4] = {0, 0, 0, 1};                // solid, straight alpha 0..1
  float fill[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // column-major mat3, shape space -> fill space
  float focal = 0;
  bool drawable = true;              // false: singular matrix or missing bitmap, skipped
  const FillStyle* style = nullptr;  // gradient and bitmap source (owned by the ShapeDef)
  unsigned rampTexture = 0;          // owned by the entry
  int rampRow = -1;  // row in the renderer's shared ramp texture; -1 not placed yet, -2 no room
  bool rampLightInBytes = false;  // what the placed ramp (row or texture) was made for
  bool bitmapResolved = false;    // bitmap fill matrix set from the decoded size
};

struct ShapeCacheEntry {
  uint64_t rendererId = 0;
  std::shared_ptr<GlGarbage> garbage;
  ShapeGeometry geometry;
  std::vector<Paint> fills;  // fill number n is fills[n - 1]
  std::vector<Paint> lines;  // line number n is lines[n - 1]
  std::vector<CachedMesh> meshes;
  std::shared_ptr<MeshAccount> meshAccount;
  bool reported = false;  // a problem with this shape was logged already
  ~ShapeCacheEntry();
};

// Bytes of decoded bitmaps held as textures, against a limit. One account per movie definition
// (in MovieDef::renderCache) and one per renderer; each texture gives its bytes back to both
// when its entry goes.
struct TextureAccount {
  uint64_t rendererId = 0;
  size_t bytes = 0;
  bool reported = false;  // a refusal against this account was logged
};

struct BitmapCacheEntry {
  uint64_t rendererId = 0;
  std::shared_ptr<GlGarbage> garbage;
  unsigned texture = 0;
  int width = 0, height = 0;
  bool failed = false;
  int filter = -1;   // filter last set on the texture (a graphics::TextureFilter), -1: none
  size_t bytes = 0;  // charged to the accounts below
  std::shared_ptr<TextureAccount> movieAccount, rendererAccount;
  ~BitmapCacheEntry();
};

// A static text's glyph meshes put together in text space for one scale bucket: every vertex a
// glyph's (x, y, coverage) moved to its place, in runs of one record colour each.
struct CachedTextMesh {
  struct Run {
    uint32_t first = 0, count = 0;
    RGBA color;
  };
  int bucket = 0;
  bool antialiased = true;
  int coverageLevels = 0;
  bool deviceGlyphs = false;  // made with a glyph provider (device fonts drawn)
  size_t glyphs = 0;          // glyphs it was made from, as the display limit counts them
  bool truncated = false;     // it stops at the per-display limit
  std::vector<float> xyc;
  std::vector<Run> runs;
  uint64_t lastUse = 0;
  size_t bytes = 0;
};

struct TextCacheEntry {
  uint64_t rendererId = 0;
  size_t glyphs = 0;      // in all records
  bool cacheable = true;  // false: a glyph has other than solid fills, drawn glyph by glyph
  std::vector<CachedTextMesh> meshes;
  std::shared_ptr<MeshAccount> meshAccount;
  ~TextCacheEntry();
};

// Converts a parsed shape: style groups become one numbering (group by group), paths keep
// their group so later groups draw on top. Out-of-range style indices are dropped and counted
// in `badStyles`. Paints are resolved except for bitmap sizes and ramps.
void convertShape(const ShapeDef& shape, ShapeCacheEntry& entry, int& badStyles);

// 256 straight-alpha RGBA texels of a gradient: its records in file order (the first
// kMaxRampStops), padded at both ends.
constexpr size_t kMaxRampStops = 15;
// A gradient blended in linear light is blended there in whole bytes when `lightInBytes` (as
// Flash does above low quality: each record's light and each blend cut down to 1/255).
void buildRamp(const Gradient& gradient, uint8_t out[256 * 4], bool lightInBytes = false);
// The same from `count` records (none: transparent black), with colours blended in linear
// light when `linear`. Allocates nothing.
void buildRamp(const GradientRecord* records, size_t count, bool linear, uint8_t out[256 * 4],
               bool lightInBytes = false);

// Sets paint.fill to the column-major mat3 of scale(sx, sy) * m.
void setFillMatrix(Paint& paint, const Matrix& m, float sx, float sy);

// Inverse of a 2x3 matrix; false when it is singular (or not finite).
bool invertMatrix(const Matrix& m, Matrix& out);

}  // namespace render
}  // namespace swf
