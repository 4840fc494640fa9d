// Exact pixel-centre coverage: which pixels a polygon on the 1/256-pixel grid paints, ties
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "swf/render/PixelSpans.h"

namespace swf {
namespace render {
namespace {

// The covered pixels of a small window as rows of '#' and '.', top row first.
std::string picture(const std::vector<GridContour>& contours, CoverRule rule, int w, int h) {
  std::vector<PixelRect> rects;
  EXPECT_TRUE(coverPixels(contours, rule, PixelRect{0, 0, w, h}, 1000, rects));
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (const PixelRect& r : rects)
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        EXPECT_EQ(rows[h - 1 - y][x], '.') << "pixel " << x << "," << y << " covered twice";
        rows[h - 1 - y][x] = '#';
      }
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// Pixels to grid units.
int64_t P(double px) { return std::llround(px * kGridUnitsPerPixel); }

GridContour box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}
GridContour boxPx(double x0, double y0, double x1, double y1) {
  return box(P(x0), P(y0), P(x1), P(y1));
}

TEST(PixelSpans, CentresOnEdgesCountForTheAreaRightAndBelow) {
  struct Case {
    const char* what;
    GridContour contour;
    const char* expected;  // top row first
  };
  const Case cases[] = {
      // Edges on pixel boundaries: the pixels between them, nothing beyond.
      {"whole pixels", boxPx(1, 1, 3, 2), "....\n.##.\n....\n"},
      // Every edge through a row or column of centres: a centre on a left edge is inside, on a
      // right edge outside; on a top edge inside, on a bottom edge outside.
      {"edges on centres", boxPx(0.5, 0.5, 2.5, 2.5), "##..\n##..\n....\n"},
      // A one-pixel line centred on a pixel boundary covers one column or row: the one left of
      // a vertical boundary, the one above a horizontal one.
      {"vertical line on a boundary", boxPx(1.5, 0, 2.5, 3), ".#..\n.#..\n.#..\n"},
      {"horizontal line on a boundary", boxPx(0, 1.5, 4, 2.5), "####\n....\n....\n"},
      // A unit of the grid either way decides.
      {"centre a unit outside", box(P(1.5) + 1, P(1.5) + 1, P(2.5) - 1, P(2.5) - 1),
       "....\n....\n....\n"},
      {"centre a unit inside", box(P(1.5) - 1, P(1.5) - 1, P(1.5) + 1, P(1.5) + 1),
       "....\n.#..\n....\n"},
      // Sloped edges, decided exactly: under the line y = 0.75 x.
      {"under a slope", {{0, 0}, {P(4), 0}, {P(4), P(3)}}, "...#\n..##\n.###\n"},
      // Centres exactly on a sloped edge: inside when the area is right of it, not when left.
      {"area right of a diagonal",
       {{P(0.5), P(0.5)}, {P(3.5), P(0.5)}, {P(3.5), P(3.5)}},
       "..#.\n.##.\n....\n"},
      {"area left of a diagonal",
       {{P(0.5), P(0.5)}, {P(3.5), P(3.5)}, {P(0.5), P(3.5)}},
       "##..\n#...\n....\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(picture({c.contour}, CoverRule::EvenOdd, 4, 3), c.expected) << c.what;
}

TEST(PixelSpans, FillRulesAndUnion) {
  // Two overlapping boxes, the second drawn the other way round.
  GridContour a = boxPx(0, 0, 3, 2), b = boxPx(2, 0, 4, 2);
  std::reverse(b.begin(), b.end());
  EXPECT_EQ(picture({a, b}, CoverRule::EvenOdd, 4, 2), "##.#\n##.#\n");
  EXPECT_EQ(picture({a, b}, CoverRule::NonZero, 4, 2), "##.#\n##.#\n");  // +1 and -1 cancel
  EXPECT_EQ(picture({a, b}, CoverRule::Union, 4, 2), "####\n####\n");
  GridContour c = boxPx(2, 0, 4, 2);
  EXPECT_EQ(picture({a, c}, CoverRule::NonZero, 4, 2), "####\n####\n");
}

TEST(PixelSpans, ClippedToTheRegionAndBounded) {
  // Far outside on every side: only the region's pixels (left of and below the window's
  // origin too), in one rectangle.
  std::vector<PixelRect> rects;
  ASSERT_TRUE(coverPixels({boxPx(-200'000, -200'000, 200'000, 200'000)}, CoverRule::EvenOdd,
                          PixelRect{-2, -1, 3, 2}, 10, rects));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x0, -2);
  EXPECT_EQ(rects[0].y0, -1);
  EXPECT_EQ(rects[0].x1, 3);
  EXPECT_EQ(rects[0].y1, 2);
  // A box straddling the region's corner: the part inside it.
  rects.clear();
  ASSERT_TRUE(coverPixels({boxPx(-1.5, -1.5, 1.25, 1.25)}, CoverRule::NonZero,
                          PixelRect{0, 0, 4, 4}, 10, rects));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x0, 0);
  EXPECT_EQ(rects[0].y0, 0);
  EXPECT_EQ(rects[0].x1, 1);
  EXPECT_EQ(rects[0].y1, 1);
  // A staircase needs a rectangle a row; with room for two it stops, saying so.
  const GridContour stairs = {{0, 0},       {P(4), 0},    {P(4), P(4)}, {P(3), P(4)}, {P(3), P(3)},
                              {P(2), P(3)}, {P(2), P(2)}, {P(1), P(2)}, {P(1), P(1)}, {0, P(1)}};
  rects.clear();
  EXPECT_FALSE(coverPixels({stairs}, CoverRule::EvenOdd, PixelRect{0, 0, 4, 4}, 2, rects));
  EXPECT_EQ(rects.size(), 2u);
  rects.clear();
  EXPECT_TRUE(coverPixels({stairs}, CoverRule::EvenOdd, PixelRect{0, 0, 4, 4}, 4, rects));
  EXPECT_EQ(rects.size(), 4u);
  // A comb of 1,100 teeth, each of its 2,200 edges crossing every one of 1,000 rows: more
  // crossings than one cover holds. Refused whole and at once.
  GridContour comb;
  for (int64_t t = 0; t < 1100; ++t) {
    comb.push_back({P(double(t)), 0});
    comb.push_back({P(t + 0.5), P(1000)});
  }
  comb.push_back({P(1100), 0});
  rects.clear();
  EXPECT_FALSE(
      coverPixels({comb}, CoverRule::EvenOdd, PixelRect{0, 0, 1100, 1000}, 1u << 30, rects));
  EXPECT_TRUE(rects.empty());
}

}  // namespace
}  // namespace render
}  // namespace swf
