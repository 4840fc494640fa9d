// Outline fringes for antialiased fills: the straddling coverage band and the shrunk interior.
#include "swf/render/EdgeFringe.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "swf/render/ThinParts.h"

namespace swf {
namespace render {

namespace {

struct Box {
  float x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

Box boxOf(const Contour& c) {
  Box b;
  if (c.empty()) return b;
  b.x0 = b.x1 = c[0].x;
  b.y0 = b.y1 = c[0].y;
  for (const Vec2& p : c) {
    b.x0 = std::min(b.x0, p.x);
    b.x1 = std::max(b.x1, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// The winding number of `q` against every contour (each closed by its last-to-first edge); a
// contour whose box does not hold q adds nothing.
int winding(const std::vector<Contour>& contours, const std::vector<Box>& boxes, double qx,
            double qy) {
  int w = 0;
  for (size_t ci = 0; ci < contours.size(); ++ci) {
    if (!boxes[ci].holds(qx, qy)) continue;
    const Contour& c = contours[ci];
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

// A point just beside the middle of edge i (from pts[i]), on the side of its left-hand unit
// normal `n` (side 1) or the other (-1): a hundredth of the edge away, within 0.01..0.5.
std::pair<double, double> besideEdge(const Contour& pts, size_t i, const Vec2& n, double side) {
  const Vec2& a = pts[i];
  const Vec2& b = pts[(i + 1) % pts.size()];
  const double len = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
  const double step = side * std::clamp(len * 0.01, 0.01, 0.5);
  return {(double(a.x) + b.x) / 2 + n.x * step, (double(a.y) + b.y) / 2 + n.y * step};
}

Vec2 lerp(const Vec2& a, const Vec2& b, double t) {
  return Vec2(float(a.x + (double(b.x) - a.x) * t), float(a.y + (double(b.y) - a.y) * t));
}

void appendQuad(const Vec2& a0, const Vec2& b0, const Vec2& a1, const Vec2& b1, float c0, float c1,
                std::vector<Vec2>& vertices, std::vector<float>& coverage) {
  vertices.insert(vertices.end(), {a0, b0, b1, a0, b1, a1});
  coverage.insert(coverage.end(), {c0, c0, c1, c0, c1, c1});
}

// Where an outline turns more tightly than the band's half width (a corner rounded finer than
// half a pixel), its offset copy runs backwards over a few edges and the band's quads there
// would twist and leave gaps. Each run of offset edges running against their own edge shrinks
// to one point, the middle of the run, until none is left (the offset curve's cusp, there).
void collapseReversedEdges(const Contour& pts, std::vector<Vec2>& moved) {
  const size_t n = pts.size();
  auto reversed = [&](size_t i) {
    const size_t j = (i + 1) % n;
    const double ox = double(moved[j].x) - moved[i].x, oy = double(moved[j].y) - moved[i].y;
    return ox * (double(pts[j].x) - pts[i].x) + oy * (double(pts[j].y) - pts[i].y) < 0;
  };
  for (size_t pass = 0; pass < n; ++pass) {
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
      if (!reversed(i)) continue;
      // The run of reversed edges from i (points i .. last), at most the whole contour.
      size_t count = 1;
      while (count < n && reversed((i + count) % n)) ++count;
      double sx = 0, sy = 0;
      for (size_t k = 0; k <= count; ++k) {
        sx += moved[(i + k) % n].x;
        sy += moved[(i + k) % n].y;
      }
      const Vec2 mid(float(sx / (count + 1)), float(sy / (count + 1)));
      for (size_t k = 0; k <= count; ++k) moved[(i + k) % n] = mid;
      changed = true;
      i += count;
    }
    if (!changed) break;
  }
}

// The end of the reach from `from` to `to`, moved back to the first outline edge it crosses
// (edges starting or ending at `from` aside: it may lie on the outline itself).
Vec2 stopAtOutline(const Vec2& from, const Vec2& to, const std::vector<Contour>& outline,
                   size_t& budget) {
  const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
  const float x0 = std::min(from.x, to.x), x1 = std::max(from.x, to.x);
  const float y0 = std::min(from.y, to.y), y1 = std::max(from.y, to.y);
  double reach = 1;
  for (const Contour& line : outline) {
    if (line.size() > budget) break;  // a hostile outline: the reach stays as it is
    budget -= line.size();
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      const Vec2& a = line[i];
      const Vec2& b = line[i + 1];
      if (std::max(a.x, b.x) < x0 || std::min(a.x, b.x) > x1 || std::max(a.y, b.y) < y0 ||
          std::min(a.y, b.y) > y1 || a == from || b == from)
        continue;
      const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
      const double den = dx * ey - dy * ex;
      if (den == 0) continue;
      const double ax = double(a.x) - from.x, ay = double(a.y) - from.y;
      const double t = (ax * ey - ay * ex) / den;  // along the reach
      const double u = (ax * dy - ay * dx) / den;  // along the outline edge
      if (t >= 0 && t < reach && u >= 0 && u <= 1) reach = t;
    }
  }
  return Vec2(float(from.x + dx * reach), float(from.y + dy * reach));
}

// What an edge's band is: fading across the outline, full (the fill on both sides, or a fill
// drawn over it there), or none (the fill on neither side).
enum class EdgeKind : uint8_t { Fading, Full, None };

}  // namespace

void appendCoverageBand(const Vec2& a0, const Vec2& b0, const Vec2& a1, const Vec2& b1, float from,
                        float to, int levels, std::vector<Vec2>& vertices,
                        std::vector<float>& coverage) {
  if (levels <= 0) {
    if (from > 0 || to > 0) appendQuad(a0, b0, a1, b1, from, to, vertices, coverage);
    return;
  }
  // Across the band (s from 0 at a0-b0 to 1 at a1-b1) the coverage, counted in steps, goes from
  // f to t and rounds to a new step wherever it passes a half step.
  const double f = double(from) * levels, t = double(to) * levels;
  auto emit = [&](double s0, double s1) {
    const double mid = f + (t - f) * (s0 + s1) / 2;
    const long step = std::lround(mid);
    if (step <= 0 || !(s1 > s0)) return;
    const float c = float(std::min<long>(step, levels)) / levels;
    appendQuad(lerp(a0, a1, s0), lerp(b0, b1, s0), lerp(a0, a1, s1), lerp(b0, b1, s1), c, c,
               vertices, coverage);
  };
  if (f == t) {
    emit(0, 1);
    return;
  }
  const double dir = t > f ? 1 : -1;
  // The first half step past f in the direction of t, then one per step until t.
  double half = dir > 0 ? std::floor(f - 0.5) + 1.5 : std::ceil(f + 0.5) - 1.5;
  double s = 0;
  while ((half - t) * dir < 0) {
    const double next = (half - f) / (t - f);
    if (next > s) emit(s, next);
    s = std::max(s, next);
    half += dir;
  }
  emit(s, 1);
}

bool buildFillFringe(const std::vector<Contour>& contours, FillRule rule,
                     const std::vector<std::vector<uint8_t>>* solidEdges,
                     const std::vector<Contour>* outline, float width, size_t maxEdges, int levels,
                     FillFringe& out) {
  out = FillFringe();
  if (!(width > 0) || !std::isfinite(width)) return false;
  size_t edges = 0;
  for (const Contour& c : contours) edges += c.size();
  if (edges > maxEdges) return false;
  const bool nonZero = rule == FillRule::NonZero || rule == FillRule::Positive;
  out.insetRule = nonZero ? FillRule::Positive : FillRule::PositiveOdd;
  const double half = double(width) / 2;
  // Testing both sides of every edge costs the square of the edge count: past about a thousand
  // edges a fill's edges all take the band of an outline (overlapping outlines of one fill are
  // rare in drawn art, where they meet in shared edges).
  constexpr size_t kEdgePairBudget = size_t(1) << 20;
  const bool testEachEdge = edges * edges <= kEdgePairBudget;
  size_t outlineBudget = kEdgePairBudget * 4;  // outline edges the full bands may test

  // Every contour without repeated points (the closing point too), which have no direction; the
  // edge from a kept point is the one from the last of its repeats.
  std::vector<Contour> kept(contours.size());
  std::vector<std::vector<uint8_t>> solid(contours.size());
  std::vector<Box> boxes(contours.size());
  for (size_t ci = 0; ci < contours.size(); ++ci) {
    const Contour& contour = contours[ci];
    const std::vector<uint8_t>* flags =
        solidEdges && ci < solidEdges->size() && (*solidEdges)[ci].size() == contour.size()
            ? &(*solidEdges)[ci]
            : nullptr;
    Contour& pts = kept[ci];
    std::vector<uint8_t>& sol = solid[ci];
    for (size_t i = 0; i < contour.size(); ++i) {
      const uint8_t flag = flags ? (*flags)[i] : 0;
      if (!pts.empty() && contour[i] == pts.back()) {
        sol.back() = flag;
        continue;
      }
      pts.push_back(contour[i]);
      sol.push_back(flag);
    }
    while (pts.size() > 1 && pts.front() == pts.back()) {
      pts.pop_back();
      sol.pop_back();
    }
    boxes[ci] = boxOf(pts);
  }
  auto inside = [&](const std::pair<double, double>& q) {
    const int w = winding(kept, boxes, q.first, q.second);
    return nonZero ? w != 0 : (w & 1) != 0;
  };

  std::vector<Vec2> normals, offsets, inner, outer;
  std::vector<double> innerReach;  // per point: the inset corner's distance over the cap's
  std::vector<uint8_t> exact;      // per point: its offsets lie on both its edges' offset lines
  std::vector<EdgeKind> kinds;
  // Bands of parts thinner than the band get their coverage from both sides' edges.
  const bool thinParts = testEachEdge;
  std::vector<FadingEdge> fadingEdges;
  std::vector<BandOwner> owners;
  for (size_t ci = 0; ci < kept.size(); ++ci) {
    const Contour& pts = kept[ci];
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
    const bool leftInside = inside(besideEdge(pts, longest, normals[longest], 1));
    const float outward = leftInside ? -1.0f : 1.0f;  // normals point outwards after this

    // Per point, the mitred offset of its two edges' outward normals, at most twice the band's
    // half width.
    offsets.assign(n, Vec2());
    exact.assign(n, 1);
    innerReach.assign(n, 1);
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
      const double cosTurn = mx * n1.x + my * n1.y;
      const double cosHalf = std::max(0.5, cosTurn);
      if (cosTurn < 0.5) exact[i] = 0;
      const double len = half / cosHalf;
      offsets[i] = Vec2(float(outward * mx * len), float(outward * my * len));
      // At a sharp convex corner the inset outline's own corner lies further in than the cap:
      // there the offset lines meet inside the fill, and stopping short would paint its tip solid
      // where it is narrower than a pixel. It is taken only where it lies beside both edges (its
      // foot on each within the edge); past that the part is thinner than the band all along.
      const Vec2& prev = pts[(i + n - 1) % n];
      const Vec2& next = pts[(i + 1) % n];
      const double turn = (double(pts[i].x) - prev.x) * (double(next.y) - pts[i].y) -
                          (double(pts[i].y) - prev.y) * (double(next.x) - pts[i].x);
      const bool convex = leftInside ? turn > 0 : turn < 0;
      if (convex && cosTurn < 0.5 && cosTurn > 0) {
        const double shorter =
            std::min(std::hypot(double(pts[i].x) - prev.x, double(pts[i].y) - prev.y),
                     std::hypot(double(next.x) - pts[i].x, double(next.y) - pts[i].y));
        const double foot = half * std::sqrt(1 - cosTurn * cosTurn) / cosTurn;
        if (foot <= shorter) innerReach[i] = (half / cosTurn) / len;
      }
    }
    inner.resize(n);
    outer.resize(n);
    for (size_t i = 0; i < n; ++i) {
      inner[i] = Vec2(float(pts[i].x - offsets[i].x * innerReach[i]),
                      float(pts[i].y - offsets[i].y * innerReach[i]));
      outer[i] = Vec2(pts[i].x + offsets[i].x, pts[i].y + offsets[i].y);
    }
    collapseReversedEdges(pts, inner);
    collapseReversedEdges(pts, outer);
    for (size_t i = 0; i < n; ++i) {
      const float tolerance = 1e-4f * float(half);
      if (std::fabs(inner[i].x + outer[i].x - 2 * pts[i].x) > tolerance ||
          std::fabs(inner[i].y + outer[i].y - 2 * pts[i].y) > tolerance)
        exact[i] = 0;
    }
    // The inset outline, wound so that the inside counts positive in the sweep (whose winding
    // falls across an outline running with the inside on its left).
    Contour inset(inner);
    if (leftInside) std::reverse(inset.begin(), inset.end());
    out.inset.push_back(std::move(inset));

    // An edge with the fill on both sides (where outlines overlap or meet) lies inside the
    // region: its band keeps full coverage so that it leaves no seam. One with the fill on
    // neither side bounds nothing.
    kinds.assign(n, EdgeKind::Fading);
    for (size_t i = 0; i < n; ++i) {
      if (solid[ci][i]) {
        kinds[i] = EdgeKind::Full;
      } else if (testEachEdge && normals[i] != Vec2()) {
        const bool left = inside(besideEdge(pts, i, normals[i], 1));
        const bool right = inside(besideEdge(pts, i, normals[i], -1));
        kinds[i] = left && right ? EdgeKind::Full : !left && !right ? EdgeKind::None : kinds[i];
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (kinds[i] == EdgeKind::None) continue;
      const size_t j = (i + 1) % n;
      const Vec2& p0 = pts[i];
      const Vec2& p1 = pts[j];
      const Vec2 &in0 = inner[i], &in1 = inner[j];
      Vec2 out0 = outer[i], out1 = outer[j];
      const bool full = kinds[i] == EdgeKind::Full;
      if (full) {
        // Where the fill's own outline goes on from a full edge, the full band ends square on
        // its own normal: a mitre there would reach past that outline.
        const Vec2 o(normals[i].x * outward * float(half), normals[i].y * outward * float(half));
        if (kinds[(i + n - 1) % n] != EdgeKind::Full) out0 = Vec2(p0.x + o.x, p0.y + o.y);
        if (kinds[j] != EdgeKind::Full) out1 = Vec2(p1.x + o.x, p1.y + o.y);
        if (outline) {
          out0 = stopAtOutline(p0, out0, *outline, outlineBudget);
          out1 = stopAtOutline(p1, out1, *outline, outlineBudget);
        }
      }
      // One quad from the inset outline to the outer one: its corners lie on the edge's two
      // offset lines, so the coverage it interpolates falls exactly with the distance from the
      // edge. Where a corner is off them (a mitre cut short, a tight turn collapsed, a full
      // band's end squared or stopped) the edge itself is a side of two halves instead, so that
      // the halves keep to the outline and it keeps its coverage.
      const float atEdge = full ? 1.0f : 0.5f, outside = full ? 1.0f : 0.0f;
      const size_t bandStart = out.bandVertices.size();
      if (!full && exact[i] && exact[j]) {
        appendCoverageBand(in0, in1, out0, out1, 1.0f, 0.0f, levels, out.bandVertices,
                           out.bandCoverage);
      } else {
        appendCoverageBand(in0, in1, p0, p1, 1.0f, atEdge, levels, out.bandVertices,
                           out.bandCoverage);
        appendCoverageBand(p0, p1, out0, out1, atEdge, outside, levels, out.bandVertices,
                           out.bandCoverage);
      }
      out.rimVertices.insert(out.rimVertices.end(), {in0, in1, p1, in0, p1, p0});
      if (thinParts && !full) {
        owners.push_back({bandStart, out.bandVertices.size() - bandStart, fadingEdges.size()});
        fadingEdges.push_back(
            {p0, p1, Vec2(normals[i].x * outward, normals[i].y * outward), offsets[i], offsets[j]});
      }
    }
  }
  if (thinParts)
    thinPartCoverage(fadingEdges, owners, width, levels, kEdgePairBudget * 4, out.bandVertices,
                     out.bandCoverage);
  return true;
}

namespace {

// Cuts the triangles of `v` (coverage `c`, if any) at the points of `points` (sorted by y, then
// x) that lie inside their edges.
void cutAtPoints(const std::vector<Vec2>& points, std::vector<Vec2>& v, std::vector<float>* c,
                 size_t& budget) {
  auto byY = [](const Vec2& a, const Vec2& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
  std::vector<Vec2> verts;
  std::vector<float> cover;
  verts.reserve(v.size());
  if (c) cover.reserve(c->size());
  std::vector<std::pair<double, Vec2>> cuts;  // along an edge: parameter, point
  auto coverOf = [&](size_t i) { return c ? (*c)[i] : 1.0f; };
  for (size_t t = 0; t + 2 < v.size(); t += 3) {
    // The first edge of the triangle with interior vertices inside it is cut at them, the
    // triangle fanned from its opposite corner. (A band triangle has at most one edge on the
    // inset outline.)
    size_t edge = 3;
    for (size_t e = 0; e < 3 && edge == 3; ++e) {
      const Vec2& a = v[t + e];
      const Vec2& b = v[t + (e + 1) % 3];
      const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
      const double len2 = dx * dx + dy * dy;
      if (!(len2 > 0)) continue;
      // Within float rounding of the edge.
      const double tolerance = 1e-5 * (1 + std::fabs(a.x) + std::fabs(a.y));
      cuts.clear();
      auto from = std::lower_bound(points.begin(), points.end(),
                                   Vec2(-INFINITY, float(std::min(a.y, b.y) - tolerance)), byY);
      for (auto it = from; it != points.end() && it->y <= std::max(a.y, b.y) + tolerance && budget;
           ++it, --budget) {
        const double px = double(it->x) - a.x, py = double(it->y) - a.y;
        const double along = (px * dx + py * dy) / len2;
        if (!(along > 1e-6 && along < 1 - 1e-6)) continue;
        if (std::fabs(px * dy - py * dx) > tolerance * std::sqrt(len2)) continue;
        cuts.emplace_back(along, *it);
      }
      if (!cuts.empty()) edge = e;
    }
    if (edge == 3) {
      verts.insert(verts.end(), v.begin() + t, v.begin() + t + 3);
      if (c) cover.insert(cover.end(), c->begin() + t, c->begin() + t + 3);
      continue;
    }
    std::sort(cuts.begin(), cuts.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    const size_t ia = t + edge, ib = t + (edge + 1) % 3, ic = t + (edge + 2) % 3;
    Vec2 prev = v[ia];
    float prevCover = coverOf(ia);
    for (size_t k = 0; k <= cuts.size(); ++k) {
      const bool last = k == cuts.size();
      const Vec2 next = last ? v[ib] : cuts[k].second;
      const float nextCover =
          last ? coverOf(ib)
               : float(coverOf(ia) + (double(coverOf(ib)) - coverOf(ia)) * cuts[k].first);
      verts.insert(verts.end(), {v[ic], prev, next});
      if (c) cover.insert(cover.end(), {coverOf(ic), prevCover, nextCover});
      prev = next;
      prevCover = nextCover;
    }
  }
  v.swap(verts);
  if (c) c->swap(cover);
}

}  // namespace

void conformBandToInterior(const Vec2* interior, size_t count, FillFringe& fringe) {
  if (count == 0) return;
  // The interior's distinct vertices by y, then x.
  std::vector<Vec2> points(interior, interior + count);
  std::sort(points.begin(), points.end(),
            [](const Vec2& a, const Vec2& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // Point tests per fill: a hostile outline (long edges over thousands of points) stops being
  // cut there, drawn as it is.
  size_t budget = size_t(1) << 22;
  // A band triangle cut where a part is thinner than the band may have the inset outline along
  // more than one edge; each pass cuts one edge of every triangle.
  for (int edge = 0; edge < 3; ++edge)
    cutAtPoints(points, fringe.bandVertices, &fringe.bandCoverage, budget);
  cutAtPoints(points, fringe.rimVertices, nullptr, budget);
}

}  // namespace render
}  // namespace swf
