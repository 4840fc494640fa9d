// The antialiasing fringe lies outside the filled region whatever way its outlines wind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "swf/render/EdgeFringe.h"

using namespace swf::render;

namespace {

Contour square(float x0, float y0, float x1, float y1, bool reversed) {
  Contour c = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (reversed) std::reverse(c.begin(), c.end());
  return c;
}

bool insideBox(const Vec2& p, float x0, float y0, float x1, float y1) {
  return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
}

TEST(EdgeFringe, FadesOutwardsForEitherWindingAndIntoHoles) {
  for (bool reversed : {false, true}) {
    for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
      // A 100-unit square with a 40-unit hole (the hole wound the other way, as fonts do).
      std::vector<Contour> contours = {square(0, 0, 100, 100, reversed),
                                       square(30, 30, 70, 70, !reversed)};
      std::vector<Vec2> v;
      std::vector<float> cov;
      appendFringe(contours, rule, 2.0f, 0.5f, 1000, v, cov);
      ASSERT_EQ(v.size(), cov.size());
      ASSERT_EQ(v.size(), 8u * 6u);  // two triangles per edge
      for (size_t i = 0; i < v.size(); ++i) {
        const bool onOuter = i < 24;
        if (cov[i] == 0.5f) continue;  // on the outline itself: half covered
        EXPECT_EQ(cov[i], 0.0f);
        if (onOuter)
          EXPECT_FALSE(insideBox(v[i], 0, 0, 100, 100)) << v[i].x << "," << v[i].y;
        else
          EXPECT_TRUE(insideBox(v[i], 30, 30, 70, 70)) << v[i].x << "," << v[i].y;
        // The band's width away, mitred corners at most twice that (width 2 here).
        const float lo = onOuter ? 0.0f : 30.0f, hi = onOuter ? 100.0f : 70.0f;
        const float away = onOuter ? std::max({lo - v[i].x, v[i].x - hi, lo - v[i].y, v[i].y - hi})
                                   : std::min({v[i].x - lo, hi - v[i].x, v[i].y - lo, hi - v[i].y});
        EXPECT_GE(away, 1.99f);
        EXPECT_LE(away, 4.01f);
      }
    }
  }
}

TEST(EdgeFringe, SkipsOutlinesPastTheLimitAndDegenerateOnes) {
  std::vector<Vec2> v;
  std::vector<float> cov;
  appendFringe({square(0, 0, 10, 10, false)}, FillRule::EvenOdd, 1.0f, 0.5f, 3, v, cov);
  EXPECT_TRUE(v.empty());
  appendFringe({{{0, 0}, {0, 0}, {5, 5}}}, FillRule::EvenOdd, 1.0f, 0.5f, 100, v, cov);
  EXPECT_TRUE(v.empty());
  appendFringe({square(0, 0, 10, 10, false)}, FillRule::EvenOdd, std::nanf(""), 0.5f, 100, v, cov);
  EXPECT_TRUE(v.empty());
}

}  // namespace

namespace {

TEST(StrokeFringe, KeepsTheStrokeWidthWithTheFadeCentredOnItsEdge) {
  // A horizontal line of half width 10 with a fringe of 2: solid out to 9, faded out to 11.
  std::vector<Vec2> out;
  std::vector<float> cov;
  strokePolyline({{0, 0}, {100, 0}, {100, 50}}, false, 10.0f, 0.1f, out, &cov, 2.0f);
  ASSERT_EQ(out.size(), cov.size());
  float solidReach = 0, fadeReach = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Distance from the polyline (two segments).
    const Vec2& p = out[i];
    const float d1 = p.x < 0     ? std::hypot(p.x, p.y)
                     : p.x > 100 ? std::hypot(p.x - 100, p.y)
                                 : std::fabs(p.y);
    const float d2 = p.y < 0    ? std::hypot(p.x - 100, p.y)
                     : p.y > 50 ? std::hypot(p.x - 100, p.y - 50)
                                : std::fabs(p.x - 100);
    const float d = std::min(d1, d2);
    if (cov[i] == 1.0f)
      solidReach = std::max(solidReach, d);
    else
      fadeReach = std::max(fadeReach, d);
    EXPECT_TRUE(cov[i] == 0.0f || cov[i] == 1.0f);
  }
  EXPECT_NEAR(solidReach, 9.0f, 0.01f);
  EXPECT_NEAR(fadeReach, 11.0f, 0.01f);
  // Without coverage the same call is unchanged: solid out to the half width.
  std::vector<Vec2> plain;
  strokePolyline({{0, 0}, {100, 0}}, false, 10.0f, 0.1f, plain);
  float reach = 0;
  for (const Vec2& p : plain)
    reach = std::max(reach, std::hypot(std::max(0.0f, std::max(-p.x, p.x - 100)), p.y));
  EXPECT_NEAR(reach, 10.0f, 0.01f);
}

TEST(EdgeFringe, SteppedBandsHoldOnlyWholeStepsWhereTheSmoothFallRoundsToThem) {
  // A band 1 unit wide from x 0 (coverage `inner`) to x 1 (0), cut into strips of one value.
  struct Case {
    float inner;
    int levels;
    std::vector<std::pair<float, float>> strips;  // (x where the strip ends, its coverage)
  };
  const Case cases[] = {
      {1.0f, 4, {{0.125f, 1.0f}, {0.375f, 0.75f}, {0.625f, 0.5f}, {0.875f, 0.25f}}},
      {0.5f, 4, {{0.25f, 0.5f}, {0.75f, 0.25f}}},
      {0.5f, 0, {}},  // smooth: one quad, 1/2 falling to 0
  };
  for (const Case& c : cases) {
    std::vector<Vec2> v;
    std::vector<float> cov;
    appendFadingBand(Vec2(0, 0), Vec2(0, 1), Vec2(1, 0), Vec2(1, 1), c.inner, c.levels, v, cov);
    ASSERT_EQ(v.size(), cov.size());
    if (c.strips.empty()) {
      ASSERT_EQ(v.size(), 6u);
      EXPECT_EQ(*std::max_element(cov.begin(), cov.end()), c.inner);
      EXPECT_EQ(*std::min_element(cov.begin(), cov.end()), 0.0f);
      continue;
    }
    ASSERT_EQ(v.size(), c.strips.size() * 6) << "inner " << c.inner;
    float from = 0;
    for (size_t s = 0; s < c.strips.size(); ++s) {
      float lo = 1e9f, hi = -1e9f;
      for (size_t k = s * 6; k < s * 6 + 6; ++k) {
        EXPECT_EQ(cov[k], c.strips[s].second) << "strip " << s;
        lo = std::min(lo, v[k].x);
        hi = std::max(hi, v[k].x);
      }
      EXPECT_NEAR(lo, from, 1e-6) << "strip " << s;
      EXPECT_NEAR(hi, c.strips[s].first, 1e-6) << "strip " << s;
      from = hi;
    }
  }
}

}  // namespace
