// The antialiasing band straddles a fill's outline whatever way its outlines wind, around the
// fill shrunk by half the band; strokes keep their width with the fade centred on their edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "swf/render/EdgeFringe.h"
#include "tests/swf/render/MeshSampler.h"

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

// How far a band 2 wide moves the interior's outline in: its half width.
constexpr double kInset = 1;
double square(double side) { return side * side; }

// The area of the triangles (three vertices each).
double areaOf(const std::vector<Vec2>& tris) {
  double a = 0;
  for (size_t i = 0; i + 2 < tris.size(); i += 3)
    a += std::fabs((double(tris[i + 1].x) - tris[i].x) * (double(tris[i + 2].y) - tris[i].y) -
                   (double(tris[i + 2].x) - tris[i].x) * (double(tris[i + 1].y) - tris[i].y)) /
         2;
  return a;
}

TEST(EdgeFringe, StraddlesTheOutlineAroundTheShrunkInteriorForEitherWindingAndHoles) {
  for (bool reversed : {false, true}) {
    for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
      // A 100-unit square with a 40-unit hole (the hole wound the other way, as fonts do), a
      // band 2 wide: the interior shrinks by 1, the hole grows by 1.
      std::vector<Contour> contours = {square(0, 0, 100, 100, reversed),
                                       square(30, 30, 70, 70, !reversed)};
      FillFringe f;
      ASSERT_TRUE(buildFillFringe(contours, rule, nullptr, nullptr, 2.0f, 1000, 0, f));
      std::vector<Vec2> interior;
      ASSERT_TRUE(triangulateContours(f.inset, f.insetRule, TessLimits(), interior));
      EXPECT_NEAR(areaOf(interior), square(100 - 2 * kInset) - square(40 + 2 * kInset), 1e-2);
      ASSERT_EQ(f.bandVertices.size(), 8u * 6u);  // two triangles per edge
      ASSERT_EQ(f.bandVertices.size(), f.bandCoverage.size());
      ASSERT_EQ(f.rimVertices.size(), 8u * 6u);
      // The band runs from one unit inside (coverage 1) to one unit outside (0); the rim, for
      // masks, from one unit inside to the outline. Inside the fill is inside the outer square
      // and outside the hole; mitred corners lie one unit off both edges.
      auto check = [&](const Vec2& p, bool onOuter, bool inFill, float away) {
        if (onOuter)
          EXPECT_EQ(insideBox(p, 0, 0, 100, 100), inFill) << p.x << "," << p.y;
        else
          EXPECT_EQ(insideBox(p, 30, 30, 70, 70), !inFill) << p.x << "," << p.y;
        const float lo = onOuter ? 0.0f : 30.0f, hi = onOuter ? 100.0f : 70.0f;
        EXPECT_NEAR(std::min({std::fabs(p.x - lo), std::fabs(p.x - hi), std::fabs(p.y - lo),
                              std::fabs(p.y - hi)}),
                    away, 1e-4)
            << p.x << "," << p.y;
      };
      for (size_t i = 0; i < f.bandVertices.size(); ++i) {
        const float c = f.bandCoverage[i];
        EXPECT_TRUE(c == 0.0f || c == 1.0f) << c;
        check(f.bandVertices[i], i < 24, c == 1.0f, 1.0f);
      }
      for (size_t i = 0; i < f.rimVertices.size(); ++i) {
        const Vec2& p = f.rimVertices[i];
        const bool onOutline =
            !insideBox(p, 0.5f, 0.5f, 99.5f, 99.5f) || insideBox(p, 29.5f, 29.5f, 70.5f, 70.5f);
        if (!onOutline) check(p, i < 24, true, 1.0f);
      }
    }
  }
}

TEST(EdgeFringe, PartsNarrowerThanTheBandLeaveNoInteriorAndOverlapsFollowTheRule) {
  // A bar 0.5 wide under a band of 2: its inset turns inside out and must fill nothing.
  FillFringe thin;
  ASSERT_TRUE(buildFillFringe({square(0, 0, 100, 0.5f, false)}, FillRule::EvenOdd, nullptr, nullptr,
                              2.0f, 100, 0, thin));
  std::vector<Vec2> interior;
  ASSERT_TRUE(triangulateContours(thin.inset, thin.insetRule, TessLimits(), interior));
  EXPECT_NEAR(areaOf(interior), 0.0, 1e-3);
  EXPECT_FALSE(thin.bandVertices.empty());
  // Two overlapping squares wound alike: their overlap is a hole by the even-odd rule and
  // filled by the non-zero one, and stays so once shrunk.
  const std::vector<Contour> two = {square(0, 0, 60, 60, false), square(40, 40, 100, 100, false)};
  for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
    FillFringe f;
    ASSERT_TRUE(buildFillFringe(two, rule, nullptr, nullptr, 2.0f, 100, 0, f));
    std::vector<Vec2> tris;
    ASSERT_TRUE(triangulateContours(f.inset, f.insetRule, TessLimits(), tris));
    const double each = square(60 - 2 * kInset);
    const double overlap = square(20 - 2 * kInset);
    EXPECT_NEAR(areaOf(tris),
                rule == FillRule::NonZero ? 2 * each - overlap : 2 * each - 2 * overlap, 1e-2);
  }
}

TEST(EdgeFringe, SkipsOutlinesPastTheLimitAndDegenerateOnes) {
  FillFringe f;
  EXPECT_FALSE(buildFillFringe({square(0, 0, 10, 10, false)}, FillRule::EvenOdd, nullptr, nullptr,
                               1.0f, 3, 0, f));
  EXPECT_FALSE(buildFillFringe({square(0, 0, 10, 10, false)}, FillRule::EvenOdd, nullptr, nullptr,
                               std::nanf(""), 100, 0, f));
  ASSERT_TRUE(buildFillFringe({{{0, 0}, {0, 0}, {5, 5}}}, FillRule::EvenOdd, nullptr, nullptr, 1.0f,
                              100, 0, f));
  EXPECT_TRUE(f.inset.empty());
  EXPECT_TRUE(f.bandVertices.empty());
  EXPECT_TRUE(f.rimVertices.empty());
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

namespace {

// Two rectangles side by side, fill `left` on x 0..edge and `right` on edge..40 (0: none),
// their common edge one path with both fills, as authoring tools write it. One twip is a pixel.
ShapeGeometry sideBySide(float edge, uint32_t left, uint32_t right) {
  ShapeGeometry g;
  g.fillStyleCount = 2;
  auto add = [&](Vec2 a, Vec2 b, uint32_t f0, uint32_t f1) {
    ShapePath p;
    p.start = a;
    p.edges.push_back({{}, b, false});
    p.fill0 = f0;
    p.fill1 = f1;
    g.paths.push_back(p);
  };
  // y grows downwards; fill1 is the fill on the right of the direction of travel.
  add({0, 0}, {edge, 0}, 0, left);
  add({edge, 0}, {40, 0}, 0, right);
  add({40, 0}, {40, 20}, 0, right);
  add({40, 20}, {edge, 20}, 0, right);
  add({edge, 20}, {0, 20}, 0, left);
  add({0, 20}, {0, 0}, 0, left);
  add({edge, 0}, {edge, 20}, right, left);
  return g;
}

TEST(EdgeFringe, PixelsGetTheShareOfTheirAreaInsideAndSharedEdgesShowNoBackground) {
  TessParams params;
  params.minScale = params.maxScale = 1;  // one twip, one pixel
  params.antialias = true;
  struct Case {
    float edge;  // the vertical edge between the two rectangles, pixels
    uint32_t left, right;
    int levels;         // 0 smooth, 4 the 2x2 grid
    double leftShare;   // of pixel 20 (centre 20.5), the left fill's share
    double rightShare;  // and the right one's
  };
  // Pixel 20 spans x 20..21: the left fill covers edge - 20 of it.
  const Case cases[] = {
      {20.5f, 1, 0, 0, 0.5, 0},      {20.25f, 1, 0, 0, 0.25, 0},  // one fill: its area
      {20.75f, 1, 0, 0, 0.75, 0},    {20.0f, 1, 0, 0, 0, 0},      // on a boundary: all or none
      {21.0f, 1, 0, 0, 1, 0},        {20.5f, 1, 2, 0, 0.5, 0.5},  // shared: no background
      {20.25f, 2, 1, 0, 0.25, 0.75}, {20.4f, 1, 0, 4, 0.5, 0},    // 0.4: 2 of 4 samples
      {20.4f, 2, 1, 4, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    params.coverageLevels = c.levels;
    const ShapeMesh mesh = tessellateShape(sideBySide(c.edge, c.left, c.right), params);
    // Pixel 20 is read where the edge is, its neighbours well inside each rectangle.
    const double y = 10.5 + 1e-4;
    const auto at20 = sharesAt(mesh, 2, 20.5 + 1e-5, y);
    EXPECT_NEAR(at20[c.left], c.leftShare, 1e-3) << "edge " << c.edge;
    EXPECT_NEAR(sharesAt(mesh, 2, 10.5, y)[c.left], 1.0, 1e-6);
    if (c.right) {
      EXPECT_NEAR(at20[c.right], c.rightShare, 1e-3) << "edge " << c.edge;
      EXPECT_NEAR(at20[0] + at20[1] + at20[2], 1.0, 1e-3) << "edge " << c.edge;
      EXPECT_NEAR(sharesAt(mesh, 2, 30.5, y)[c.right], 1.0, 1e-6);
    }
    // The outer edges lie on pixel boundaries: the pixels beyond get nothing.
    const auto beyond = sharesAt(mesh, 2, -0.5, y);
    EXPECT_EQ(beyond[1] + beyond[2], 0.0) << "edge " << c.edge;
  }
}

}  // namespace

namespace {

TEST(EdgeFringe, TheBandMeetsTheInteriorVertexForVertex) {
  // A 24-point star: the sweep cuts the inset outline at every other point's height, in the
  // middle of the band's inner edges. Left so, those T-junctions open into cracks once the
  // rasteriser rounds the vertices; the band must be cut at them too.
  Contour star;
  for (int k = 0; k < 24; ++k) {
    const double a = k * 3.14159265358979 / 12, r = k % 2 ? 60 : 100;
    star.emplace_back(float(200 + r * std::cos(a)), float(200 + r * std::sin(a)));
  }
  FillFringe f;
  ASSERT_TRUE(buildFillFringe({star}, FillRule::EvenOdd, nullptr, nullptr, 20.0f, 100, 0, f));
  std::vector<Vec2> interior;
  ASSERT_TRUE(triangulateContours(f.inset, f.insetRule, TessLimits(), interior));
  auto junctions = [&](const std::vector<Vec2>& band) {
    int found = 0;
    for (size_t t = 0; t + 2 < band.size(); t += 3) {
      for (int e = 0; e < 3; ++e) {
        const Vec2& a = band[t + e];
        const Vec2& b = band[t + (e + 1) % 3];
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len2 = dx * dx + dy * dy;
        if (!(len2 > 0)) continue;
        for (const Vec2& v : interior) {
          const double px = double(v.x) - a.x, py = double(v.y) - a.y;
          const double along = (px * dx + py * dy) / len2;
          if (along > 1e-4 && along < 1 - 1e-4 &&
              std::fabs(px * dy - py * dx) < 1e-3 * std::sqrt(len2)) {
            ++found;
            break;
          }
        }
      }
    }
    return found;
  };
  // What the sweep gives.
  ASSERT_GT(junctions(f.bandVertices), 0);
  ASSERT_GT(junctions(f.rimVertices), 0);
  const double band = areaOf(f.bandVertices), rim = areaOf(f.rimVertices);
  conformBandToInterior(interior.data(), interior.size(), f);
  EXPECT_EQ(junctions(f.bandVertices), 0);
  EXPECT_EQ(junctions(f.rimVertices), 0);
  // Cut, not changed.
  EXPECT_NEAR(areaOf(f.bandVertices), band, 1e-6 * band);
  EXPECT_NEAR(areaOf(f.rimVertices), rim, 1e-6 * rim);
  ASSERT_EQ(f.bandVertices.size(), f.bandCoverage.size());
}

}  // namespace
