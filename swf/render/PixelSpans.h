// Exact pixel-centre coverage of polygons for drawing without anti-aliasing: the pixels whose
// centres are inside, found in integer arithmetic and handed out as pixel-aligned rectangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace swf {
namespace render {

// Points are held in 1/256 of a window pixel, as Flash's rasteriser holds them.
constexpr int64_t kGridUnitsPerPixel = 256;

// A point on that grid, x to the right, y up the window.
struct GridPoint {
  int64_t x = 0, y = 0;
};
using GridContour = std::vector<GridPoint>;  // closed; the last point joins the first

// Whole window pixels [x0, x1) x [y0, y1), y up the window.
struct PixelRect {
  int32_t x0, y0, x1, y1;
};

// How the area inside the contours is found: even-odd, non-zero winding, or every pixel that
// any contour covers whatever way round it runs (a union of pieces such as stroke triangles).
enum class CoverRule { EvenOdd, NonZero, Union };

// Appends the rectangles that cover exactly the pixels of `region` whose centres lie inside the
// contours, rows from the bottom. A centre that lies exactly on an edge
// goes the way Flash sends it: an edge takes the row whose centre it reaches at its top end but
// not the one at its bottom end, and a centre exactly on an edge's crossing of its row belongs
// to the area right of the crossing (as if each centre were a hair right of and below where it
// is on the screen). Runs of rows with the same spans share one rectangle.
// Stops, returning false, once `maxRects` rectangles have been appended, or at once (appending
// nothing) when the edges cross the region's rows more than a million times.
bool coverPixels(const std::vector<GridContour>& contours, CoverRule rule, const PixelRect& region,
                 size_t maxRects, std::vector<PixelRect>& out);

}  // namespace render
}  // namespace swf
