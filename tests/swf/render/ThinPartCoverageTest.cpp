// Fill parts narrower than a pixel get the share of each pixel they cover, not a bold line: thin
// bars at many widths and angles and a sharp wedge against their exact area per pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "swf/render/Tessellator.h"
#include "tests/swf/render/MeshSampler.h"

using namespace swf::render;

namespace {

constexpr double kPi = 3.14159265358979;

constexpr float kTwips = 20;  // per pixel

// One fill inside a convex polygon given in pixels.
ShapeGeometry polygonShape(const std::vector<Vec2>& corners) {
  ShapeGeometry g;
  g.fillStyleCount = 1;
  ShapePath p;
  auto twips = [](const Vec2& v) { return Vec2(v.x * kTwips, v.y * kTwips); };
  p.start = twips(corners[0]);
  for (size_t i = 1; i <= corners.size(); ++i)
    p.edges.push_back({{}, twips(corners[i % corners.size()]), false});
  p.fill1 = 1;
  g.paths.push_back(p);
  return g;
}

// The share of pixel (px, py) inside the convex polygon, from a 64 x 64 grid of samples.
double areaCoverage(const std::vector<Vec2>& corners, int px, int py) {
  constexpr int kGrid = 64;
  int inside = 0;
  for (int sy = 0; sy < kGrid; ++sy) {
    for (int sx = 0; sx < kGrid; ++sx) {
      const double x = px + (sx + 0.5) / kGrid, y = py + (sy + 0.5) / kGrid;
      int positive = 0, negative = 0;
      for (size_t i = 0; i < corners.size(); ++i) {
        const Vec2& a = corners[i];
        const Vec2& b = corners[(i + 1) % corners.size()];
        const double cross = (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
        positive += cross > 0;
        negative += cross < 0;
      }
      inside += positive == 0 || negative == 0;
    }
  }
  return double(inside) / (kGrid * kGrid);
}

// The largest difference of one pixel between the painted and the exact coverage.
struct Deviation {
  double worst = 0;
};

// Over the pixels whose centre `counts` (a shape's corners, where two edges' fades meet, are
// left out: each edge's fade is measured alone there).
template <typename Counts>
Deviation compareWithArea(const std::vector<Vec2>& corners, Counts counts, int levels = 0) {
  TessParams params;
  params.coverageLevels = levels;
  params.minScale = params.maxScale = 1 / kTwips;
  params.antialias = true;
  const ShapeMesh mesh = tessellateShape(polygonShape(corners), params);
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Vec2& c : corners) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  Deviation d;
  for (int py = int(std::floor(y0)) - 2; py <= int(y1) + 2; ++py) {
    for (int px = int(std::floor(x0)) - 2; px <= int(x1) + 2; ++px) {
      if (!counts(px + 0.5, py + 0.5)) continue;
      // Off the exact centre a little: a triangle edge through it would count twice here, where
      // the GPU's fill rule counts it once.
      const double got =
          sharesAt(mesh, 1, (px + 0.5 + 1.3e-4) * kTwips, (py + 0.5 + 0.7e-4) * kTwips)[1];
      const double want = areaCoverage(corners, px, py);
      d.worst = std::max(d.worst, std::fabs(got - want));
    }
  }
  return d;
}

constexpr double kBarX = 20.3, kBarY = 20.1, kBarHalfLength = 8;  // pixels

std::vector<Vec2> bar(double width, double degrees) {
  const double cx = kBarX, cy = kBarY, halfLength = kBarHalfLength;
  const double dx = std::cos(degrees * kPi / 180), dy = std::sin(degrees * kPi / 180);
  const double nx = -dy * width / 2, ny = dx * width / 2;
  auto at = [&](double along, double side) {
    return Vec2(float(cx + dx * along + nx * side), float(cy + dy * along + ny * side));
  };
  return {at(-halfLength, -1), at(halfLength, -1), at(halfLength, 1), at(-halfLength, 1)};
}

TEST(ThinParts, BarsNarrowerThanAPixelPaintTheirArea) {
  for (double width : {0.1, 0.25, 0.4, 0.6, 0.8, 1.0}) {
    for (double degrees : {0.0, 10.0, 30.0, 45.0, 60.0, 90.0, 135.0}) {
      const double dx = std::cos(degrees * kPi / 180), dy = std::sin(degrees * kPi / 180);
      const Deviation d = compareWithArea(bar(width, degrees), [&](double x, double y) {
        return std::fabs((x - kBarX) * dx + (y - kBarY) * dy) < kBarHalfLength - 1.5;
      });
      // A fade linear in the distance from an edge is the area of a pixel-wide box across it:
      // exact along the axes, a few per cent off the true square pixel at other angles (as much
      // for a bar a pixel wide, whose sides' fades never meet).
      EXPECT_LT(d.worst, degrees == 0 || degrees == 90 ? 0.012 : 0.08)
          << "bar " << width << " px at " << degrees << " degrees";
    }
  }
}

TEST(ThinParts, ASharpWedgeThinsToItsTip) {
  for (double degrees : {8.0, 20.0, 36.0}) {
    const double half = degrees * kPi / 360, length = 20;
    const std::vector<Vec2> wedge = {{10.2f, 20.4f},
                                     {float(10.2 + length), float(20.4 - length * std::tan(half))},
                                     {float(10.2 + length), float(20.4 + length * std::tan(half))}};
    // Its two base corners left out.
    const Deviation d =
        compareWithArea(wedge, [&](double x, double) { return x < 10.2 + length - 1.5; });
    // The pixels at its tip, where the two fades meet across less than a pixel, are off most.
    EXPECT_LT(d.worst, 0.2) << "wedge of " << degrees << " degrees";
  }
}

TEST(ThinParts, SteppedCoverageOfThinBarsRoundsTheirArea) {
  // Medium quality's quarter steps: a thin bar's pixels get the step nearest their area (within
  // an eighth, and the fade's own few per cent), not the two sides' steps over each other.
  for (double width : {0.25, 0.4, 0.6}) {
    for (double degrees : {0.0, 30.0, 90.0}) {
      const double dx = std::cos(degrees * kPi / 180), dy = std::sin(degrees * kPi / 180);
      const Deviation d = compareWithArea(
          bar(width, degrees),
          [&](double x, double y) {
            return std::fabs((x - kBarX) * dx + (y - kBarY) * dy) < kBarHalfLength - 1.5;
          },
          4);
      EXPECT_LT(d.worst, 0.125 + 0.08) << "bar " << width << " px at " << degrees << " degrees";
    }
  }
}

}  // namespace
