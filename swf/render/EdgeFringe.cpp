// Outline fringes for antialiased fills.
#include "swf/render/EdgeFringe.h"

#include <algorithm>
#include <cmath>

namespace swf {
namespace render {

namespace {

// The winding number of `q` against every contour (each closed by its last-to-first edge).
int winding(const std::vector<Contour>& contours, double qx, double qy) {
  int w = 0;
  for (const Contour& c : contours) {
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
      const Vec2& a = c[i];
      const Vec2& b = c[(i + 1) % n];
      const double cross = (double(b.x) - a.x) * (qy - a.y) - (qx - a.x) * (double(b.y) - a.y);
      if (a.y <= qy && b.y > qy && cross > 0) ++w;
      if (b.y <= qy && a.y > qy && cross < 0) --w;
    }
  }
  return w;
}

Vec2 lerp(const Vec2& a, const Vec2& b, double t) {
  return Vec2(float(a.x + (double(b.x) - a.x) * t), float(a.y + (double(b.y) - a.y) * t));
}

}  // namespace

void appendFadingBand(const Vec2& a0, const Vec2& b0, const Vec2& a1, const Vec2& b1, float inner,
                      int levels, std::vector<Vec2>& vertices, std::vector<float>& coverage) {
  if (levels <= 0 || !(inner > 0)) {
    vertices.insert(vertices.end(), {a0, b0, b1, a0, b1, a1});
    coverage.insert(coverage.end(), {inner, inner, 0.0f, inner, 0.0f, 0.0f});
    return;
  }
  // Across the band (s from 0 at the edge to 1 outside) the coverage inner * (1 - s) rounds to
  // k / levels between the places where it passes (k + 1/2) / levels.
  double from = 0;
  int step = int(std::lround(double(inner) * levels));
  while (step > 0 && from < 1) {
    const double to = std::min(1.0, 1.0 - (step - 0.5) / (double(inner) * levels));
    if (to > from) {
      const Vec2 p0 = lerp(a0, a1, from), q0 = lerp(b0, b1, from);
      const Vec2 p1 = lerp(a0, a1, to), q1 = lerp(b0, b1, to);
      const float c = float(step) / levels;
      vertices.insert(vertices.end(), {p0, q0, q1, p0, q1, p1});
      coverage.insert(coverage.end(), {c, c, c, c, c, c});
    }
    from = std::max(from, to);
    --step;
  }
}

void appendFringe(const std::vector<Contour>& contours, FillRule rule, float width,
                  float edgeCoverage, size_t maxEdges, std::vector<Vec2>& vertices,
                  std::vector<float>& coverage, int levels) {
  if (!(width > 0) || !std::isfinite(width)) return;
  size_t edges = 0;
  for (const Contour& c : contours) edges += c.size();
  if (edges > maxEdges) return;

  std::vector<Vec2> pts;
  std::vector<Vec2> normals, offsets;
  for (const Contour& contour : contours) {
    // Drop repeated points (the closing point too), which have no direction.
    pts.clear();
    for (const Vec2& p : contour)
      if (pts.empty() || p != pts.back()) pts.push_back(p);
    while (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
    const size_t n = pts.size();
    if (n < 3) continue;

    // Left-hand unit normals of each edge; the longest edge decides which side is inside.
    normals.assign(n, Vec2());
    size_t longest = 0;
    double longestLen = 0;
    for (size_t i = 0; i < n; ++i) {
      const Vec2& a = pts[i];
      const Vec2& b = pts[(i + 1) % n];
      const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
      const double len = std::sqrt(dx * dx + dy * dy);
      if (len > 0) normals[i] = Vec2(float(-dy / len), float(dx / len));
      if (len > longestLen) {
        longestLen = len;
        longest = i;
      }
    }
    if (!(longestLen > 0)) continue;
    const Vec2& a = pts[longest];
    const Vec2& b = pts[(longest + 1) % n];
    const double step = std::clamp(longestLen * 0.01, 0.01, 0.5);
    const double qx = (double(a.x) + b.x) / 2 + normals[longest].x * step;
    const double qy = (double(a.y) + b.y) / 2 + normals[longest].y * step;
    const int w = winding(contours, qx, qy);
    const bool leftInside = rule == FillRule::EvenOdd ? (w & 1) != 0 : w != 0;
    const float out = leftInside ? -1.0f : 1.0f;  // normals point outwards after this

    // Per point, the mitred offset of its two edges' outward normals, at most twice the width.
    offsets.assign(n, Vec2());
    for (size_t i = 0; i < n; ++i) {
      const Vec2& n0 = normals[(i + n - 1) % n];
      const Vec2& n1 = normals[i];
      double mx = double(n0.x) + n1.x, my = double(n0.y) + n1.y;
      double ml = std::sqrt(mx * mx + my * my);
      if (ml < 1e-6) {
        mx = n1.x;
        my = n1.y;
        ml = 1;
      }
      mx /= ml;
      my /= ml;
      const double cosHalf = std::max(0.5, mx * n1.x + my * n1.y);
      const double len = width / cosHalf;
      offsets[i] = Vec2(float(out * mx * len), float(out * my * len));
    }
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      const Vec2& p0 = pts[i];
      const Vec2& p1 = pts[j];
      const Vec2 o0(p0.x + offsets[i].x, p0.y + offsets[i].y);
      const Vec2 o1(p1.x + offsets[j].x, p1.y + offsets[j].y);
      appendFadingBand(p0, p1, o0, o1, edgeCoverage, levels, vertices, coverage);
    }
  }
}

}  // namespace render
}  // namespace swf
