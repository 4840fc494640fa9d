// Exact pixel-centre coverage: which pixels a polygon in screen twips paints, ties included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "swf/render/PixelSpans.h"

namespace swf {
namespace render {
namespace {

// The covered pixels of a small window as rows of '#' and '.', top row first.
std::string picture(const std::vector<TwipContour>& contours, CoverRule rule, int w, int h) {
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

TwipContour box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(PixelSpans, CentresOnEdgesCountForTheAreaRightAndBelow) {
  struct Case {
    const char* what;
    TwipContour contour;
    const char* expected;  // top row first
  };
  const Case cases[] = {
      // Edges on pixel boundaries: the pixels between them, nothing beyond.
      {"whole pixels", box(20, 20, 60, 40), "....\n.##.\n....\n"},
      // Every edge through a row or column of centres: a centre on a left edge is inside, on a
      // right edge outside; on a top edge inside, on a bottom edge outside.
      {"edges on centres", box(10, 10, 50, 50), "##..\n##..\n....\n"},
      // A one-pixel line centred on a pixel boundary covers one column or row: the one left of
      // a vertical boundary, the one above a horizontal one.
      {"vertical line on a boundary", box(30, 0, 50, 60), ".#..\n.#..\n.#..\n"},
      {"horizontal line on a boundary", box(0, 30, 80, 50), "####\n....\n....\n"},
      // A twip either way decides.
      {"centre a twip outside", box(31, 31, 49, 49), "....\n....\n....\n"},
      {"centre a twip inside", box(29, 29, 31, 31), "....\n.#..\n....\n"},
      // Sloped edges, decided exactly: under the line y = 0.75 x.
      {"under a slope", {{0, 0}, {80, 0}, {80, 60}}, "...#\n..##\n.###\n"},
      // Centres exactly on a sloped edge: inside when the area is right of it, not when left.
      {"area right of a diagonal", {{10, 10}, {70, 10}, {70, 70}}, "..#.\n.##.\n....\n"},
      {"area left of a diagonal", {{10, 10}, {70, 70}, {10, 70}}, "##..\n#...\n....\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(picture({c.contour}, CoverRule::EvenOdd, 4, 3), c.expected) << c.what;
}

TEST(PixelSpans, FillRulesAndUnion) {
  // Two overlapping boxes, the second drawn the other way round.
  TwipContour a = box(0, 0, 60, 40), b = box(40, 0, 80, 40);
  std::reverse(b.begin(), b.end());
  EXPECT_EQ(picture({a, b}, CoverRule::EvenOdd, 4, 2), "##.#\n##.#\n");
  EXPECT_EQ(picture({a, b}, CoverRule::NonZero, 4, 2), "##.#\n##.#\n");  // +1 and -1 cancel
  EXPECT_EQ(picture({a, b}, CoverRule::Union, 4, 2), "####\n####\n");
  TwipContour c = box(40, 0, 80, 40);
  EXPECT_EQ(picture({a, c}, CoverRule::NonZero, 4, 2), "####\n####\n");
}

TEST(PixelSpans, ClippedToTheRegionAndBounded) {
  // Far outside on every side: only the region's pixels (left of and below the window's
  // origin too), in one rectangle.
  std::vector<PixelRect> rects;
  ASSERT_TRUE(coverPixels({box(-4'000'000, -4'000'000, 4'000'000, 4'000'000)}, CoverRule::EvenOdd,
                          PixelRect{-2, -1, 3, 2}, 10, rects));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x0, -2);
  EXPECT_EQ(rects[0].y0, -1);
  EXPECT_EQ(rects[0].x1, 3);
  EXPECT_EQ(rects[0].y1, 2);
  // A box straddling the region's corner: the part inside it.
  rects.clear();
  ASSERT_TRUE(
      coverPixels({box(-30, -30, 25, 25)}, CoverRule::NonZero, PixelRect{0, 0, 4, 4}, 10, rects));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x0, 0);
  EXPECT_EQ(rects[0].y0, 0);
  EXPECT_EQ(rects[0].x1, 1);
  EXPECT_EQ(rects[0].y1, 1);
  // A staircase needs a rectangle a row; with room for two it stops, saying so.
  const TwipContour stairs = {{0, 0},   {80, 0},  {80, 80}, {60, 80}, {60, 60},
                              {40, 60}, {40, 40}, {20, 40}, {20, 20}, {0, 20}};
  rects.clear();
  EXPECT_FALSE(coverPixels({stairs}, CoverRule::EvenOdd, PixelRect{0, 0, 4, 4}, 2, rects));
  EXPECT_EQ(rects.size(), 2u);
  rects.clear();
  EXPECT_TRUE(coverPixels({stairs}, CoverRule::EvenOdd, PixelRect{0, 0, 4, 4}, 4, rects));
  EXPECT_EQ(rects.size(), 4u);
  // A comb of 1,100 teeth, each of its 2,200 edges crossing every one of 1,000 rows: more
  // crossings than one cover holds. Refused whole and at once.
  TwipContour comb;
  for (int64_t t = 0; t < 1100; ++t) {
    comb.push_back({t * 20, 0});
    comb.push_back({t * 20 + 10, 20000});
  }
  comb.push_back({22000, 0});
  rects.clear();
  EXPECT_FALSE(
      coverPixels({comb}, CoverRule::EvenOdd, PixelRect{0, 0, 1100, 1000}, 1u << 30, rects));
  EXPECT_TRUE(rects.empty());
}

}  // namespace
}  // namespace render
}  // namespace swf
