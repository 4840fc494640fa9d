// Low-quality meshes: shapes put on the screen's 1/256-pixel grid, covered pixel by pixel, as
// rectangles.
#include "swf/render/PixelExactMesh.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "swf/render/PixelSpans.h"

namespace swf {
namespace render {

namespace {

constexpr double kUnits = double(kGridUnitsPerPixel);
// Flash keeps a curve within a tenth of a pixel (2 twips) of its chords.
constexpr float kCurveTolerancePx = 0.1f;
// Grid points are kept in floats on the way (whole units up to 2^24, 65,536 pixels; further
// out a unit or two off, which decides nothing on the screen); points further than this from the
// window (8 million pixels) are pulled in, which keeps the crossing arithmetic in range.
constexpr double kFarUnits = 2'147'483'648.0;

// Shape twips to the screen's grid of 1/256 pixel (y up the window) and back.
class ScreenGrid {
 public:
  explicit ScreenGrid(const ScreenPlacement& p) : p_(p) {
    const double* m = p.toPixels;
    const double det = m[0] * m[3] - m[1] * m[2];
    valid_ = std::isfinite(det) && std::fabs(det) > 1e-12;
    for (int i = 0; i < 6; ++i) valid_ = valid_ && std::isfinite(m[i]);
    if (valid_) {
      inv_[0] = m[3] / det;
      inv_[1] = -m[1] / det;
      inv_[2] = -m[2] / det;
      inv_[3] = m[0] / det;
    }
  }
  bool valid() const { return valid_; }

  // A shape point on the screen's grid, in its units, the drawing's lift taken out.
  Vec2 operator()(const Vec2& s) const {
    const double* m = p_.toPixels;
    const double x = (m[0] * s.x + m[2] * s.y + m[4]) * kUnits;
    const double y = (m[1] * s.x + m[3] * s.y + m[5] - p_.liftPx) * kUnits;
    return Vec2(float(grid(x)), float(grid(y)));
  }
  // The most a shape twip is stretched to, in pixels.
  double largestScale() const {
    const double* m = p_.toPixels;
    const double p = m[0] * m[0] + m[1] * m[1], q = m[2] * m[2] + m[3] * m[3];
    const double r = m[0] * m[2] + m[1] * m[3];
    return std::sqrt((p + q) / 2 + std::sqrt((p - q) * (p - q) / 4 + r * r));
  }
  // A shape point moved to where it lands on the screen's grid, back in shape twips.
  Vec2 snapped(const Vec2& s) const {
    const Vec2 v = (*this)(s);
    return shapePoint(v.x / kUnits, v.y / kUnits + p_.liftPx);
  }
  GridPoint point(const Vec2& s) const { return onGrid((*this)(s)); }
  // A point already in grid units (a flattened curve's), on whole units.
  static GridPoint onGrid(const Vec2& v) { return GridPoint{std::llround(v.x), std::llround(v.y)}; }
  // A window pixel corner back in shape twips (through the drawing matrix, lift included, so
  // that the corner lands on the pixel boundary).
  Vec2 shapePoint(double px, double py) const {
    const double* m = p_.toPixels;
    const double x = px - m[4], y = py - m[5];
    return Vec2(float(inv_[0] * x + inv_[2] * y), float(inv_[1] * x + inv_[3] * y));
  }

 private:
  static double grid(double v) {
    if (!(v == v)) return 0;
    return std::clamp(std::nearbyint(v), -kFarUnits, kFarUnits);
  }
  ScreenPlacement p_;
  double inv_[4] = {1, 0, 0, 1};
  bool valid_ = false;
};

ShapeGeometry onScreenGrid(const ShapeGeometry& shape, const ScreenGrid& toScreen) {
  ShapeGeometry g = shape;
  for (ShapePath& p : g.paths) {
    p.start = toScreen(p.start);
    for (PathEdge& e : p.edges) {
      e.to = toScreen(e.to);
      if (e.curve) e.control = toScreen(e.control);
    }
  }
  return g;
}

ShapeGeometry snappedInShape(const ShapeGeometry& shape, const ScreenGrid& toScreen) {
  ShapeGeometry g = shape;
  for (ShapePath& p : g.paths) {
    p.start = toScreen.snapped(p.start);
    for (PathEdge& e : p.edges) {
      e.to = toScreen.snapped(e.to);
      if (e.curve) e.control = toScreen.snapped(e.control);
    }
  }
  return g;
}

void appendRects(const std::vector<PixelRect>& rects, const ScreenGrid& toScreen,
                 std::vector<Vec2>& out) {
  for (const PixelRect& r : rects) {
    const Vec2 a = toScreen.shapePoint(r.x0, r.y0), b = toScreen.shapePoint(r.x1, r.y0);
    const Vec2 c = toScreen.shapePoint(r.x1, r.y1), d = toScreen.shapePoint(r.x0, r.y1);
    out.insert(out.end(), {a, b, c, a, c, d});
  }
}

// The shape's pixels (its contours', a pixel more on every side for curves bulging past their
// chords), cut to the window grown by its own size on every side: a shape moved by whole pixels
// within that reuses its mesh, and a huge one costs no more than three windows across.
PixelCoverage coverageFor(const std::vector<std::vector<GridContour>>& batches,
                          const ScreenPlacement& placement) {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const std::vector<GridContour>& contours : batches)
    for (const GridContour& c : contours)
      for (const GridPoint& p : c) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
  PixelCoverage c;
  if (x0 > x1) return c;  // nothing to cover
  const int64_t shape[4] = {x0 / kGridUnitsPerPixel - 2, y0 / kGridUnitsPerPixel - 2,
                            x1 / kGridUnitsPerPixel + 2, y1 / kGridUnitsPerPixel + 2};
  const int64_t mx = placement.width, my = placement.height;
  const int64_t reach[4] = {-mx, -my, 2 * mx, 2 * my};
  c.wholeShape =
      shape[0] >= reach[0] && shape[1] >= reach[1] && shape[2] <= reach[2] && shape[3] <= reach[3];
  c.region =
      PixelRect{int32_t(std::max(shape[0], reach[0])), int32_t(std::max(shape[1], reach[1])),
                int32_t(std::min(shape[2], reach[2])), int32_t(std::min(shape[3], reach[3]))};
  if (c.region.x0 >= c.region.x1 || c.region.y0 >= c.region.y1) c.region = PixelRect{0, 0, 0, 0};
  return c;
}

}  // namespace

ShapeMesh tessellateForPixels(const ShapeGeometry& shape, const TessParams& params,
                              const ScreenPlacement& placement, PixelCoverage& covered,
                              const TessLimits& limits) {
  ShapeMesh out;
  covered = PixelCoverage();
  const ScreenGrid toScreen(placement);
  if (!toScreen.valid()) return out;  // flattened to nothing: no pixel centre is inside

  // The batches, their order and the strokes' outlines as at any quality, without fringes,
  // from the points on the screen's grid and with curves kept as close as the fills'; the fills'
  // own contours come straight from the points on the grid.
  TessParams plain = params;
  plain.antialias = false;
  plain.fillTriangles = false;
  plain.tolerancePx = kCurveTolerancePx;
  plain.maxScale = float(toScreen.largestScale());
  // Only the strokes are drawn from this geometry; without any, the order needs no points moved.
  ShapeGeometry snapped;
  if (!shape.lineStyles.empty()) snapped = snappedInShape(shape, toScreen);
  const ShapeMesh outline =
      tessellateShape(shape.lineStyles.empty() ? shape : snapped, plain, limits);
  out.truncated = outline.truncated;

  ShapeGeometry screen;
  bool haveScreen = false;
  std::vector<std::vector<GridContour>> contours(outline.batches.size());
  for (size_t i = 0; i < outline.batches.size(); ++i) {
    const MeshBatch& batch = outline.batches[i];
    if (!batch.isLine) {
      if (!haveScreen) {
        screen = onScreenGrid(shape, toScreen);
        haveScreen = true;
      }
      for (const Contour& c :
           assembleFillContours(screen, batch.style, float(kCurveTolerancePx * kUnits), limits)) {
        GridContour& t = contours[i].emplace_back();
        t.reserve(c.size());
        for (const Vec2& v : c) t.push_back(ScreenGrid::onGrid(v));
      }
    } else {
      const Vec2* v = outline.vertices.data() + batch.firstVertex;
      for (uint32_t k = 0; k + 2 < batch.vertexCount; k += 3)
        contours[i].push_back(
            {toScreen.point(v[k]), toScreen.point(v[k + 1]), toScreen.point(v[k + 2])});
    }
  }
  covered = coverageFor(contours, placement);

  std::vector<PixelRect> rects;
  for (size_t i = 0; i < outline.batches.size(); ++i) {
    const MeshBatch& batch = outline.batches[i];
    // A stroke's triangles overlap at joins and run either way round: their union.
    const CoverRule rule = batch.isLine ? CoverRule::Union
                           : shape.nonZero ? CoverRule::NonZero
                                           : CoverRule::EvenOdd;
    rects.clear();
    const size_t room =
        (limits.maxVertices - std::min(limits.maxVertices, out.vertices.size())) / 6;
    if (!coverPixels(contours[i], rule, covered.region, room, rects)) out.truncated = true;
    MeshBatch b = batch;
    b.firstVertex = uint32_t(out.vertices.size());
    b.fringeVertices = 0;
    appendRects(rects, toScreen, out.vertices);
    b.vertexCount = uint32_t(out.vertices.size()) - b.firstVertex;
    if (b.vertexCount > 0) out.batches.push_back(b);
    if (out.truncated && room == 0) break;
  }
  out.coverage.assign(out.vertices.size(), 1.0f);
  return out;
}

}  // namespace render
}  // namespace swf
