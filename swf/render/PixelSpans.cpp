// Exact pixel-centre coverage of polygons: integer crossings per pixel row, spans, rectangles.
#include "swf/render/PixelSpans.h"

#include <algorithm>

namespace swf {
namespace render {

namespace {

constexpr int64_t kPixel = kGridUnitsPerPixel;
constexpr int64_t kHalf = kPixel / 2;  // a pixel centre lies half a pixel into it
// Edge crossings one cover may hold (12 bytes each): a full-window shape has a few dozen a row.
constexpr size_t kMaxCrossings = size_t(1) << 20;

// Largest q with q * d <= n, for d > 0.
int64_t floorDiv(__int128 n, __int128 d) {
  __int128 q = n / d;
  if (n % d != 0 && n < 0) --q;
  return int64_t(q);
}

// One edge crossing one row: the first pixel whose centre is at or right of it, and which way the
// edge runs (+1 up, -1 down), reversed for contours a union wants the other way round.
struct Crossing {
  int32_t row;
  int32_t firstRight;
  int32_t dir;
  bool operator<(const Crossing& o) const {
    return row != o.row ? row < o.row : firstRight < o.firstRight;
  }
};

// Twice the signed area: positive when the contour runs anticlockwise (y up).
__int128 twiceArea(const GridContour& c) {
  __int128 a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const GridPoint& p = c[i];
    const GridPoint& q = c[(i + 1) % c.size()];
    a += __int128(p.x) * q.y - __int128(q.x) * p.y;
  }
  return a;
}

// Returns false, adding nothing more, once `out` would hold more than kMaxCrossings.
bool addCrossings(const GridContour& c, int dirSign, const PixelRect& region,
                  std::vector<Crossing>& out) {
  for (size_t i = 0; i < c.size(); ++i) {
    GridPoint a = c[i], b = c[(i + 1) % c.size()];
    if (a.y == b.y) continue;  // a horizontal edge crosses no row
    int dir = dirSign;
    if (a.y > b.y) {
      std::swap(a, b);
      dir = -dir;
    }
    // Rows whose centre Y satisfies a.y < Y <= b.y.
    const int64_t first = std::max<int64_t>(region.y0, floorDiv(a.y - kHalf, kPixel) + 1);
    const int64_t last = std::min<int64_t>(region.y1 - 1, floorDiv(b.y - kHalf, kPixel));
    if (last >= first && uint64_t(last - first + 1) > kMaxCrossings - out.size()) return false;
    const __int128 dy = b.y - a.y, dx = b.x - a.x;
    for (int64_t row = first; row <= last; ++row) {
      const int64_t y = row * kPixel + kHalf;
      // The crossing X = a.x + (y - a.y) dx / dy; the first pixel it counts for has its centre
      // at or right of it: ceil((X - half) / pixel).
      const __int128 num = (__int128(a.x) - kHalf) * dy + __int128(y - a.y) * dx;
      const int64_t right = std::clamp<int64_t>(-floorDiv(-num, dy * kPixel), region.x0, region.x1);
      out.push_back(Crossing{int32_t(row), int32_t(right), dir});
    }
  }
  return true;
}

bool covered(int winding, CoverRule rule) {
  switch (rule) {
    case CoverRule::EvenOdd:
      return (winding & 1) != 0;
    case CoverRule::NonZero:
      return winding != 0;
    case CoverRule::Union:
      return winding > 0;
  }
  return false;
}

}  // namespace

bool coverPixels(const std::vector<GridContour>& contours, CoverRule rule, const PixelRect& region,
                 size_t maxRects, std::vector<PixelRect>& out) {
  if (region.x1 <= region.x0 || region.y1 <= region.y0) return true;
  std::vector<Crossing> crossings;
  for (const GridContour& c : contours) {
    if (c.size() < 3) continue;
    int sign = 1;
    if (rule == CoverRule::Union) {
      const __int128 area = twiceArea(c);
      if (area == 0) continue;
      // Every piece counts +1 inside: an anticlockwise one (y up) crosses a row going down
      // at its left end, which is where the inside starts.
      sign = area > 0 ? -1 : 1;
    }
    if (!addCrossings(c, sign, region, crossings)) return false;
  }
  std::sort(crossings.begin(), crossings.end());

  // Spans of the row being read and the rectangles still growing upwards from rows below.
  std::vector<PixelRect> open, spans;
  size_t added = 0;
  auto closeOpen = [&]() {
    for (const PixelRect& r : open) {
      if (added == maxRects) return false;
      out.push_back(r);
      ++added;
    }
    open.clear();
    return true;
  };
  size_t i = 0;
  int64_t lastRow = int64_t(region.y0) - 2;  // no row read yet
  while (i < crossings.size()) {
    const int32_t row = crossings[i].row;
    spans.clear();
    int winding = 0;
    int32_t x = region.x0;
    for (; i < crossings.size() && crossings[i].row == row; ++i) {
      const Crossing& k = crossings[i];
      if (k.firstRight > x && covered(winding, rule)) {
        if (!spans.empty() && spans.back().x1 == x)
          spans.back().x1 = k.firstRight;
        else
          spans.push_back(PixelRect{x, row, k.firstRight, row + 1});
      }
      x = std::max(x, k.firstRight);
      winding += k.dir;
    }
    const bool continues = lastRow == int64_t(row) - 1 && spans.size() == open.size() &&
                           std::equal(spans.begin(), spans.end(), open.begin(),
                                      [](const PixelRect& a, const PixelRect& b) {
                                        return a.x0 == b.x0 && a.x1 == b.x1;
                                      });
    if (continues) {
      for (PixelRect& r : open) r.y1 = row + 1;
    } else {
      if (!closeOpen()) return false;
      open = spans;
    }
    lastRow = row;
  }
  return closeOpen();
}

}  // namespace render
}  // namespace swf
