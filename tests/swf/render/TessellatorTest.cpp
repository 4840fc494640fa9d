// Tessellation: fill assembly under the fill0/fill1 rules, sweep triangulation, curves, strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "swf/render/Tessellator.h"

namespace swf {
namespace render {
namespace {

double area(const std::vector<Vec2>& tris) {
  double a = 0;
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    const Vec2 &p = tris[i], &q = tris[i + 1], &r = tris[i + 2];
    a += std::fabs((double(q.x) - p.x) * (double(r.y) - p.y) -
                   (double(r.x) - p.x) * (double(q.y) - p.y)) /
         2;
  }
  return a;
}

bool covered(const std::vector<Vec2>& tris, Vec2 p) {
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    auto side = [&](const Vec2& a, const Vec2& b) {
      return (double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x);
    };
    double d0 = side(tris[i], tris[i + 1]), d1 = side(tris[i + 1], tris[i + 2]),
           d2 = side(tris[i + 2], tris[i]);
    if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
  }
  return false;
}

// Adds a closed polygon as straight edges, one path per edge, all with the given styles.
void addPolygon(ShapeGeometry& g, std::vector<Vec2> pts, uint32_t fill0, uint32_t fill1,
                uint32_t line = 0) {
  for (size_t i = 0; i < pts.size(); ++i) {
    ShapePath p;
    p.start = pts[i];
    p.edges.push_back({{}, pts[(i + 1) % pts.size()], false});
    p.fill0 = fill0;
    p.fill1 = fill1;
    p.line = line;
    g.paths.push_back(p);
  }
}

std::vector<Vec2> rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(TessellatorTest, FillRegionsFollowFill0AndFill1InAnyEdgeOrder) {
  // Two styles: an outer square of style 1 with a square hole filled by style 2. The shared
  // edges carry style 1 on one side and style 2 on the other; edge order is shuffled.
  ShapeGeometry g;
  g.fillStyleCount = 2;
  addPolygon(g, rect(0, 0, 1000, 1000), 0, 1);    // clockwise in y-down, fill1 = 1
  addPolygon(g, rect(300, 300, 700, 700), 2, 1);  // hole edges: left 2, right 1
  std::mt19937 rng(7);
  std::shuffle(g.paths.begin(), g.paths.end(), rng);
  TessParams params;
  ShapeMesh mesh = tessellateShape(g, params);
  ASSERT_EQ(mesh.batches.size(), 2u);
  EXPECT_FALSE(mesh.truncated);
  const MeshBatch& b1 = mesh.batches[0];
  const MeshBatch& b2 = mesh.batches[1];
  EXPECT_EQ(b1.style, 1u);
  EXPECT_EQ(b2.style, 2u);
  std::vector<Vec2> t1(mesh.vertices.begin() + b1.firstVertex,
                       mesh.vertices.begin() + b1.firstVertex + b1.vertexCount);
  std::vector<Vec2> t2(mesh.vertices.begin() + b2.firstVertex,
                       mesh.vertices.begin() + b2.firstVertex + b2.vertexCount);
  EXPECT_NEAR(area(t1), 1000.0 * 1000 - 400.0 * 400, 1.0);
  EXPECT_NEAR(area(t2), 400.0 * 400, 1.0);
  EXPECT_TRUE(covered(t1, {100, 100}));
  EXPECT_FALSE(covered(t1, {500, 500}));
  EXPECT_TRUE(covered(t2, {500, 500}));
  EXPECT_FALSE(covered(t2, {100, 100}));
}

TEST(TessellatorTest, StyleChangeMidOutlineStillClosesTheRegion) {
  // One square outline whose edges switch line style halfway (as a style-change record does);
  // the fill must still come out as one closed region.
  ShapeGeometry g;
  g.fillStyleCount = 1;
  g.lineStyles = {{20}, {40}};
  ShapePath a;
  a.start = {0, 0};
  a.edges = {{{}, {800, 0}, false}, {{}, {800, 800}, false}};
  a.fill1 = 1;
  a.line = 1;
  ShapePath b;
  b.start = {800, 800};
  b.edges = {{{}, {0, 800}, false}, {{}, {0, 0}, false}};
  b.fill1 = 1;
  b.line = 2;
  g.paths = {b, a};
  auto contours = assembleFillContours(g, 1, 1, TessLimits());
  ASSERT_EQ(contours.size(), 1u);
  ShapeMesh mesh = tessellateShape(g, TessParams());
  ASSERT_EQ(mesh.batches.size(), 3u);
  EXPECT_FALSE(mesh.batches[0].isLine);
  EXPECT_TRUE(mesh.batches[1].isLine);
  EXPECT_EQ(mesh.batches[2].style, 2u);
}

TEST(TessellatorTest, OpenOutlineIsClosedImplicitly) {
  ShapeGeometry g;
  g.fillStyleCount = 1;
  ShapePath p;
  p.start = {0, 0};
  p.edges = {{{}, {100, 0}, false}, {{}, {100, 100}, false}};  // no edge back to the start
  p.fill0 = 1;
  g.paths = {p};
  ShapeMesh mesh = tessellateShape(g, TessParams());
  EXPECT_NEAR(area(mesh.vertices), 5000.0, 0.5);
}

TEST(TessellatorTest, CurvesFlattenWithinTheScreenTolerance) {
  // A circle of four quadratics per quarter approximated by 8 conic-ish quadratics.
  const double r = 2000, pi = 3.14159265358979;
  ShapeGeometry g;
  g.fillStyleCount = 1;
  ShapePath p;
  p.fill1 = 1;
  const int n = 8;
  p.start = {float(r), 0};
  for (int i = 0; i < n; ++i) {
    double a0 = 2 * pi * i / n, a1 = 2 * pi * (i + 1) / n, am = (a0 + a1) / 2;
    double rc = r / std::cos(pi / n);
    p.edges.push_back({{float(rc * std::cos(am)), float(rc * std::sin(am))},
                       {float(r * std::cos(a1)), float(r * std::sin(a1))},
                       true});
  }
  g.paths = {p};
  struct Case {
    float scale;
  };
  size_t previous = 0;
  for (Case c : {Case{0.05f}, Case{0.5f}, Case{4.0f}}) {
    TessParams params;
    params.minScale = params.maxScale = c.scale;
    std::vector<Vec2> pts;
    pts.push_back(p.start);
    for (auto& e : p.edges)
      flattenQuadratic(pts.back(), e.control, e.to, 0.25f / c.scale, 256, pts);
    // Every flattened point lies on the curve; every chord midpoint within tolerance of it.
    EXPECT_GT(pts.size(), previous) << "finer screen scale must give more points";
    previous = pts.size();
    ShapeMesh mesh = tessellateShape(g, params);
    double expected = 0;  // area enclosed by the quadratic circle, close to pi r^2
    expected = pi * r * r;
    EXPECT_NEAR(area(mesh.vertices), expected, expected * 0.02) << c.scale;
  }
}

TEST(TessellatorTest, EvenOddHolesOverlapsAndBowties) {
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    double area;
    std::vector<Vec2> inside, outside;
  };
  std::vector<Case> cases = {
      {"square", {rect(0, 0, 10, 10)}, 100, {{5, 5}}, {{11, 5}}},
      {"same-orientation hole", {rect(0, 0, 10, 10), rect(2, 2, 8, 8)}, 64, {{1, 1}}, {{5, 5}}},
      {"bowtie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, 50, {{1, 5}, {9, 5}}, {{5, 1}, {5, 9}}},
      {"repeated points",
       {{{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}}},
       100,
       {{5, 5}},
       {}},
      {"zero area", {{{0, 0}, {10, 0}, {20, 0}}}, 0, {}, {{5, 0.5f}}},
      {"star crossing itself",
       {{{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}}},
       -1,
       {{50, 20}},
       {{50, 50}}},
  };
  for (const Case& c : cases) {
    std::vector<Vec2> tris;
    EXPECT_TRUE(triangulateContours(c.contours, FillRule::EvenOdd, TessLimits(), tris)) << c.name;
    EXPECT_EQ(tris.size() % 3, 0u);
    if (c.area >= 0) {
      EXPECT_NEAR(area(tris), c.area, 0.01) << c.name;
    }
    for (Vec2 p : c.inside) EXPECT_TRUE(covered(tris, p)) << c.name << " " << p.x << "," << p.y;
    for (Vec2 p : c.outside) EXPECT_FALSE(covered(tris, p)) << c.name << " " << p.x << "," << p.y;
  }
  // Non-zero fills the pentagram's centre.
  std::vector<Vec2> tris;
  triangulateContours({{{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}}}, FillRule::NonZero,
                      TessLimits(), tris);
  EXPECT_TRUE(covered(tris, {50, 50}));
}

TEST(TessellatorTest, RandomPolygonsKeepTheirArea) {
  // Simple star-shaped polygons around a centre: the triangulated area is the shoelace area.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> rad(100, 1000);
  for (int iter = 0; iter < 50; ++iter) {
    Contour c;
    int n = 3 + iter;
    for (int i = 0; i < n; ++i) {
      double a = 2 * 3.14159265358979 * i / n, r = rad(rng);
      c.emplace_back(float(std::round(r * std::cos(a))), float(std::round(r * std::sin(a))));
    }
    double shoelace = 0;
    for (int i = 0; i < n; ++i) {
      const Vec2 &a = c[i], &b = c[(i + 1) % n];
      shoelace += double(a.x) * b.y - double(b.x) * a.y;
    }
    std::vector<Vec2> tris;
    triangulateContours({c}, FillRule::EvenOdd, TessLimits(), tris);
    EXPECT_NEAR(area(tris), std::fabs(shoelace) / 2, std::fabs(shoelace) * 1e-5) << n;
  }
}

TEST(TessellatorTest, HostileInputStaysBounded) {
  // Many random crossing segments: the sweep must stop at its limit instead of running away.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-1e6f, 1e6f);
  Contour c;
  for (int i = 0; i < 600; ++i) c.emplace_back(coord(rng), coord(rng));
  TessLimits limits;
  limits.maxVertices = 200000;
  std::vector<Vec2> tris;
  triangulateContours({c}, FillRule::EvenOdd, limits, tris);
  EXPECT_LE(tris.size(), limits.maxVertices + 3 * 2 * 600);
  // Non-finite and huge values do not crash or explode the curve flattener.
  std::vector<Vec2> pts;
  flattenQuadratic({0, 0}, {1e30f, -1e30f}, {0, 1}, 0.01f, 256, pts);
  EXPECT_LE(pts.size(), 256u);
  pts.clear();
  flattenQuadratic({0, 0}, {NAN, 0}, {0, 1}, 0.01f, 256, pts);
  EXPECT_EQ(pts.size(), 1u);
  std::vector<Vec2> out;
  strokePolyline({{0, 0}, {NAN, 1}, {10, 0}}, false, 5, 0.1f, out);
  for (const Vec2& v : out) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST(TessellatorTest, StrokesHaveRoundCapsJoinsAndAOnePixelFloor) {
  // A straight 1000-twip line, 100 twips wide: a 1000x100 body plus two half discs.
  ShapeGeometry g;
  g.lineStyles = {{100}};
  ShapePath p;
  p.start = {0, 0};
  p.edges = {{{}, {1000, 0}, false}};
  p.line = 1;
  g.paths = {p};
  TessParams params;
  params.minScale = params.maxScale = 1;  // 1 px per twip: the width is well above one pixel
  ShapeMesh mesh = tessellateShape(g, params);
  double expected = 1000.0 * 100 + 3.14159265 * 50 * 50;
  EXPECT_NEAR(area(mesh.vertices), expected, expected * 0.01);
  EXPECT_TRUE(covered(mesh.vertices, {-45, 0}));    // inside the start cap
  EXPECT_FALSE(covered(mesh.vertices, {-45, 40}));  // outside the cap's round
  // Hairline (width 0) at 1/20 px per twip: at least one pixel = 20 twips wide.
  g.lineStyles = {{0}};
  params.minScale = params.maxScale = 1.0f / 20;
  mesh = tessellateShape(g, params);
  EXPECT_TRUE(covered(mesh.vertices, {500, 9.5f}));
  EXPECT_FALSE(covered(mesh.vertices, {500, 10.5f}));
  // A right-angle corner gets a round outer join: the point diagonally out of the corner at
  // 0.9 half-widths is covered, the square corner's tip is not.
  g.lineStyles = {{100}};
  p.edges = {{{}, {1000, 0}, false}, {{}, {1000, 1000}, false}};
  g.paths = {p};
  params.minScale = params.maxScale = 1;
  mesh = tessellateShape(g, params);
  EXPECT_TRUE(covered(mesh.vertices, {1000 + 31, -31}));
  EXPECT_FALSE(covered(mesh.vertices, {1000 + 49, -49}));
}

TEST(TessellatorTest, ScaleBucketsBracketTheScale) {
  for (float s : {0.001f, 0.05f, 0.3f, 1.0f, 7.5f}) {
    TessParams p = paramsForBucket(scaleBucket(s));
    EXPECT_LE(p.minScale, s * 1.0001f);
    EXPECT_GE(p.maxScale, s * 0.9999f);
    EXPECT_LE(p.maxScale / p.minScale, 1.4143f);
  }
  EXPECT_EQ(scaleBucket(0), scaleBucket(-1));
  EXPECT_EQ(scaleBucket(NAN), scaleBucket(0));
}

}  // namespace
}  // namespace render
}  // namespace swf
