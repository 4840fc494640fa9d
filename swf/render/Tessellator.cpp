// Shape tessellation: curve flattening, fill-region assembly, sweep triangulation, stroking.
#include "swf/render/Tessellator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "swf/render/EdgeFringe.h"

namespace swf {
namespace render {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint64_t pointKey(const Vec2& p) {
  uint32_t bx, by;
  float x = p.x == 0.0f ? 0.0f : p.x;  // -0 and +0 are the same place
  float y = p.y == 0.0f ? 0.0f : p.y;
  std::memcpy(&bx, &x, 4);
  std::memcpy(&by, &y, 4);
  return (uint64_t(bx) << 32) | by;
}

bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A fill piece: one flattened edge, oriented so the region lies on the same side of every piece.
struct Piece {
  std::vector<Vec2> points;
  bool solid = false;  // the other side is a fill drawn after this one
};

// Sweep segment, top (smaller y) first.
struct Seg {
  double x0, y0, x1, y1;
  double dxdy;
  int dir;
  double xAt(double y) const { return x0 + (y - y0) * dxdy; }
};

void pushTri(std::vector<Vec2>& out, const Vec2& a, const Vec2& b, const Vec2& c) {
  out.push_back(a);
  out.push_back(b);
  out.push_back(c);
}

int arcSegments(double angle, double radius, double tolerance) {
  if (radius <= 0) return 1;
  double t = std::min(1.0, tolerance / radius);
  double step = 2.0 * std::acos(1.0 - t);
  if (!(step > 1e-3)) step = 1e-3;
  int n = int(std::ceil(std::fabs(angle) / step));
  return std::clamp(n, 1, 64);
}

// Fan of triangles around c from angle a0 to a1 (radians), radius r.
void pushFan(std::vector<Vec2>& out, const Vec2& c, double r, double a0, double a1, double tol) {
  int n = arcSegments(a1 - a0, r, tol);
  double step = (a1 - a0) / n;
  Vec2 prev(float(c.x + r * std::cos(a0)), float(c.y + r * std::sin(a0)));
  for (int i = 1; i <= n; ++i) {
    double a = a0 + step * i;
    Vec2 next(float(c.x + r * std::cos(a)), float(c.y + r * std::sin(a)));
    pushTri(out, c, prev, next);
    prev = next;
  }
}

void appendEdge(const Vec2& from, const PathEdge& e, float tolerance, int maxSegments,
                std::vector<Vec2>& out) {
  if (e.curve)
    flattenQuadratic(from, e.control, e.to, tolerance, maxSegments, out);
  else
    out.push_back(e.to);
}

// Moves points so that they land on the screen's pixel grid: on pixel centres for a stroke an
// odd number of pixels wide, on pixel corners for an even one, so that its edges lie on pixel
// boundaries.
class PixelSnap {
 public:
  PixelSnap(const double (&m)[6], bool centres) : centres_(centres) {
    for (int i = 0; i < 6; ++i) m_[i] = m[i];
    const double det = m[0] * m[3] - m[1] * m[2];
    valid_ = std::isfinite(det) && std::fabs(det) > 1e-12;
    if (valid_) {
      inv_[0] = m[3] / det;
      inv_[1] = -m[1] / det;
      inv_[2] = -m[2] / det;
      inv_[3] = m[0] / det;
    }
  }
  Vec2 operator()(const Vec2& p) const {
    if (!valid_) return p;
    const double half = centres_ ? 0.5 : 0.0;
    const double x = m_[0] * p.x + m_[2] * p.y + m_[4], y = m_[1] * p.x + m_[3] * p.y + m_[5];
    // Halfway between two places, x goes left and y (up the window) goes up: the row above and
    // the column to the left, as ties on pixel centres go.
    const double dx = std::ceil(x - half - 0.5) + half - x;
    const double dy = std::floor(y - half + 0.5) + half - y;
    return Vec2(float(p.x + inv_[0] * dx + inv_[2] * dy), float(p.y + inv_[1] * dx + inv_[3] * dy));
  }

 private:
  double m_[6];
  double inv_[4] = {1, 0, 0, 1};
  bool centres_;
  bool valid_;
};

// The path's edges with every anchor snapped; a control point moves with its two anchors.
void appendSnappedPath(const ShapePath& path, const PixelSnap& snap, float tolerance,
                       int maxSegments, std::vector<Vec2>& out) {
  Vec2 from = path.start, fromSnapped = snap(path.start);
  for (const PathEdge& e : path.edges) {
    PathEdge moved = e;
    moved.to = snap(e.to);
    if (e.curve) {
      moved.control.x += 0.5f * ((fromSnapped.x - from.x) + (moved.to.x - e.to.x));
      moved.control.y += 0.5f * ((fromSnapped.y - from.y) + (moved.to.y - e.to.y));
    }
    appendEdge(fromSnapped, moved, tolerance, maxSegments, out);
    from = e.to;
    fromSnapped = moved.to;
  }
}

// The shape's edges with a fill on one side and none on the other, flattened, one polyline per
// path: where a fill's anti-aliasing may not reach past.
std::vector<Contour> shapeOutline(const ShapeGeometry& shape, float tolerance,
                                  const TessLimits& limits) {
  std::vector<Contour> lines;
  for (const ShapePath& path : shape.paths) {
    if ((path.fill0 == 0) == (path.fill1 == 0) || path.edges.empty()) continue;
    Contour line{path.start};
    Vec2 from = path.start;
    for (const PathEdge& e : path.edges) {
      appendEdge(from, e, tolerance, limits.maxCurveSegments, line);
      from = e.to;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

void flattenQuadratic(Vec2 p0, Vec2 c, Vec2 p1, float tolerance, int maxSegments,
                      std::vector<Vec2>& out) {
  // The deviation of a quadratic from the chords of n equal parameter steps is |p0-2c+p1|/(4n²).
  double dx = double(p0.x) - 2.0 * c.x + p1.x;
  double dy = double(p0.y) - 2.0 * c.y + p1.y;
  double dd = std::sqrt(dx * dx + dy * dy);
  double tol = std::max(double(tolerance), 1e-3);
  int n = 1;
  if (std::isfinite(dd)) {
    double need = std::ceil(std::sqrt(dd / (4.0 * tol)));
    n = int(std::clamp(need, 1.0, double(std::max(1, maxSegments))));
  }
  for (int i = 1; i < n; ++i) {
    double t = double(i) / n, u = 1.0 - t;
    out.emplace_back(float(u * u * p0.x + 2 * u * t * c.x + t * t * p1.x),
                     float(u * u * p0.y + 2 * u * t * c.y + t * t * p1.y));
  }
  out.push_back(p1);
}

std::vector<Contour> assembleFillContours(const ShapeGeometry& shape, uint32_t style,
                                          float tolerance, const TessLimits& limits,
                                          std::vector<std::vector<uint8_t>>* solidEdges) {
  std::vector<Piece> pieces;
  for (const ShapePath& path : shape.paths) {
    bool right = path.fill1 == style, left = path.fill0 == style;
    if (right == left) continue;  // not this style, or the same fill on both sides (interior)
    const uint32_t other = right ? path.fill0 : path.fill1;
    const bool solid = other > style && other <= shape.fillStyleCount;
    Vec2 from = path.start;
    for (const PathEdge& e : path.edges) {
      Piece piece;
      piece.solid = solid;
      piece.points.push_back(from);
      appendEdge(from, e, tolerance, limits.maxCurveSegments, piece.points);
      from = e.to;
      if (left) std::reverse(piece.points.begin(), piece.points.end());
      pieces.push_back(std::move(piece));
    }
  }

  // Chain pieces end to start. Each piece sits in the two maps once and leaves them when used,
  // so even thousands of pieces meeting at one point cost linear time.
  using Map = std::unordered_multimap<uint64_t, size_t>;
  Map byStart, byEnd;
  std::vector<Map::iterator> startEntry(pieces.size()), endEntry(pieces.size());
  byStart.reserve(pieces.size());
  byEnd.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    startEntry[i] = byStart.emplace(pointKey(pieces[i].points.front()), i);
    endEntry[i] = byEnd.emplace(pointKey(pieces[i].points.back()), i);
  }
  std::vector<char> used(pieces.size(), 0);
  auto take = [&](size_t i) {
    used[i] = 1;
    byStart.erase(startEntry[i]);
    byEnd.erase(endEntry[i]);
  };

  std::vector<Contour> contours;
  if (solidEdges) solidEdges->clear();
  std::vector<uint8_t> flags;  // per contour point, whether the edge from it is solid
  // Appends a piece's flags for the points it adds (all but its last, which the next one starts).
  auto flagsOf = [&](const Piece& p, std::vector<uint8_t>& to) {
    to.insert(to.end(), p.points.size() - 1, uint8_t(p.solid));
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (used[i]) continue;
    take(i);
    Contour contour = pieces[i].points;
    flags.clear();
    if (solidEdges) flagsOf(pieces[i], flags);
    uint64_t startKey = pointKey(contour.front());
    uint64_t cur = pointKey(contour.back());
    while (cur != startKey) {
      auto it = byStart.find(cur);
      if (it == byStart.end()) break;
      size_t j = it->second;
      take(j);
      contour.insert(contour.end(), pieces[j].points.begin() + 1, pieces[j].points.end());
      if (solidEdges) flagsOf(pieces[j], flags);
      cur = pointKey(contour.back());
    }
    if (cur != startKey) {
      // Open so far: grow it backwards too, then the implicit last edge closes it.
      std::vector<size_t> before;
      uint64_t head = startKey;
      while (head != cur) {
        auto it = byEnd.find(head);
        if (it == byEnd.end()) break;
        size_t j = it->second;
        take(j);
        before.push_back(j);
        head = pointKey(pieces[j].points.front());
      }
      if (!before.empty()) {
        Contour grown;
        std::vector<uint8_t> grownFlags;
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
          grown.insert(grown.end(), pieces[*it].points.begin(), pieces[*it].points.end() - 1);
          if (solidEdges) flagsOf(pieces[*it], grownFlags);
        }
        grown.insert(grown.end(), contour.begin(), contour.end());
        contour.swap(grown);
        grownFlags.insert(grownFlags.end(), flags.begin(), flags.end());
        flags.swap(grownFlags);
      }
    }
    if (contour.size() >= 3) {
      if (solidEdges) {
        // The closing edge, from the last point back to the first, is the contour's own when it
        // came back to its start, and a straight closing line (not shared) otherwise.
        flags.resize(contour.size(), 0);
        solidEdges->push_back(flags);
      }
      contours.push_back(std::move(contour));
    }
  }
  return contours;
}

bool triangulateContours(const std::vector<Contour>& contours, FillRule rule,
                         const TessLimits& limits, std::vector<Vec2>& out) {
  std::vector<Seg> segs;
  std::vector<double> ys;
  for (const Contour& c : contours) {
    size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
      const Vec2& a = c[i];
      const Vec2& b = c[(i + 1) % n];
      if (!finite(a) || !finite(b) || a.y == b.y) continue;  // flat edges do not bound spans
      Seg s;
      if (a.y < b.y) {
        s = {a.x, a.y, b.x, b.y, 0, 1};
      } else {
        s = {b.x, b.y, a.x, a.y, 0, -1};
      }
      s.dxdy = (s.x1 - s.x0) / (s.y1 - s.y0);
      segs.push_back(s);
      ys.push_back(s.y0);
      ys.push_back(s.y1);
    }
  }
  if (segs.empty()) return true;
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<int> order(segs.size());
  for (size_t i = 0; i < segs.size(); ++i) order[i] = int(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return segs[a].y0 < segs[b].y0; });

  struct Span {
    int left, right;
    double top;
  };
  std::vector<Span> open, next;
  std::vector<int> openByLeft(segs.size(), -1);
  std::vector<int> active;
  size_t nextSeg = 0, splits = 0;
  bool ok = true;

  auto emit = [&](const Span& s, double bottom) {
    const Seg& l = segs[s.left];
    const Seg& r = segs[s.right];
    Vec2 tl(float(l.xAt(s.top)), float(s.top)), tr(float(r.xAt(s.top)), float(s.top));
    Vec2 bl(float(l.xAt(bottom)), float(bottom)), br(float(r.xAt(bottom)), float(bottom));
    if (tl.x != tr.x) pushTri(out, tl, tr, br);
    if (bl.x != br.x) pushTri(out, tl, br, bl);
  };
  // Moves to the spans of the band starting at y; spans bounded by the same two segments as in
  // the band above continue, so a long edge pair gives one trapezoid, not one per band.
  auto startBand = [&](double y, double yEnd) {
    double ym = 0.5 * (y + yEnd);
    next.clear();
    int w = 0;
    for (size_t i = 0; i + 1 < active.size(); ++i) {
      w += segs[active[i]].dir;
      if (!insideByRule(w, rule)) continue;
      // A span that closes to nothing within the band adds nothing.
      if (segs[active[i + 1]].xAt(ym) - segs[active[i]].xAt(ym) <= 0 &&
          segs[active[i + 1]].xAt(y) - segs[active[i]].xAt(y) <= 0)
        continue;
      next.push_back({active[i], active[i + 1], y});
    }
    for (size_t i = 0; i < open.size(); ++i) openByLeft[open[i].left] = int(i);
    for (Span& s : next) {
      int k = openByLeft[s.left];
      if (k >= 0 && open[k].left >= 0 && open[k].right == s.right) {
        s.top = open[k].top;
        open[k].left = -1;  // carried on into this band
      }
    }
    for (Span& s : open) {
      if (s.left >= 0) {
        openByLeft[s.left] = -1;
        emit(s, y);
      }
    }
    for (const Span& s : next) openByLeft[s.left] = -1;
    open.swap(next);
  };

  for (size_t bi = 0; bi + 1 < ys.size() && ok; ++bi) {
    double ya = ys[bi], yb = ys[bi + 1];
    active.erase(
        std::remove_if(active.begin(), active.end(), [&](int s) { return segs[s].y1 <= ya; }),
        active.end());
    while (nextSeg < order.size() && segs[order[nextSeg]].y0 <= ya)
      active.push_back(order[nextSeg++]);
    double y = ya;
    while (y < yb) {
      std::sort(active.begin(), active.end(), [&](int a, int b) {
        double xa = segs[a].xAt(y), xb = segs[b].xAt(y);
        if (xa != xb) return xa < xb;
        if (segs[a].dxdy != segs[b].dxdy) return segs[a].dxdy < segs[b].dxdy;
        return a < b;
      });
      // The first crossing below y is between two neighbours of this order.
      double yc = yb;
      for (size_t i = 0; i + 1 < active.size(); ++i) {
        const Seg& a = segs[active[i]];
        const Seg& b = segs[active[i + 1]];
        if (a.xAt(yb) <= b.xAt(yb)) continue;
        double den = a.dxdy - b.dxdy;
        if (den == 0) continue;
        double yi = y + (b.xAt(y) - a.xAt(y)) / den;
        if (yi > y && yi < yc) yc = yi;
      }
      if (!(yc > y) || yc - y < 1e-7 * (1.0 + std::fabs(y))) yc = yb;
      if (yc < yb && ++splits > limits.maxBandSplits) {
        ok = false;
        break;
      }
      startBand(y, yc);
      y = yc;
      if (out.size() > limits.maxVertices) {
        ok = false;
        break;
      }
    }
  }
  double last = ys.back();
  for (const Span& s : open) emit(s, last);
  open.clear();
  return ok;
}

void strokePolyline(const std::vector<Vec2>& input, bool closed, float halfWidth, float tolerance,
                    std::vector<Vec2>& out, std::vector<float>* coverage, float fringe,
                    FringeBuffer* fringeOut, const StrokeShape& shape, int coverageLevels) {
  const bool aa = coverage && fringe > 0 && std::isfinite(fringe);
  if (aa) coverage->resize(out.size(), 1.0f);
  // The fading bands go after all solid parts (into fringeOut, or at the end of this call), so
  // that where a band and a solid part overlap the solid part is drawn first.
  FringeBuffer local;
  FringeBuffer& bands = fringeOut ? *fringeOut : local;
  auto finish = [&]() {
    if (!aa) return;
    coverage->resize(out.size(), 1.0f);
    if (fringeOut) return;
    out.insert(out.end(), local.vertices.begin(), local.vertices.end());
    coverage->insert(coverage->end(), local.coverage.begin(), local.coverage.end());
  };
  // A band beside the edge a0-b0 (coverage 1) out to a1-b1 (coverage 0).
  auto band = [&](const Vec2& a0, const Vec2& b0, const Vec2& a1, const Vec2& b1) {
    appendFadingBand(a0, b0, a1, b1, 1.0f, coverageLevels, bands.vertices, bands.coverage);
  };
  // The fading ring outside a round part from angle a0 to a1.
  auto ring = [&](const Vec2& c, double rIn, double rOut, double a0, double a1) {
    int steps = arcSegments(a1 - a0, rOut, tolerance);
    double step = (a1 - a0) / steps;
    for (int i = 0; i < steps; ++i) {
      double t0 = a0 + step * i, t1 = t0 + step;
      Vec2 i0(float(c.x + rIn * std::cos(t0)), float(c.y + rIn * std::sin(t0)));
      Vec2 i1(float(c.x + rIn * std::cos(t1)), float(c.y + rIn * std::sin(t1)));
      Vec2 o0(float(c.x + rOut * std::cos(t0)), float(c.y + rOut * std::sin(t0)));
      Vec2 o1(float(c.x + rOut * std::cos(t1)), float(c.y + rOut * std::sin(t1)));
      band(i0, i1, o0, o1);
    }
  };
  std::vector<Vec2> pts;
  pts.reserve(input.size());
  for (const Vec2& p : input) {
    if (!finite(p)) continue;
    if (pts.empty() || pts.back() != p) pts.push_back(p);
  }
  if (closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
  double r = halfWidth;
  if (!(r > 0) || pts.empty()) return;
  // With a fringe, the solid part shrinks by half of it so the stroke keeps its width.
  const double f = aa ? double(fringe) : 0.0;
  const double rOut = aa ? std::max(r - f / 2, 0.0) + f : r;
  if (aa) r = std::max(r - f / 2, 0.0);
  if (pts.size() == 1) {
    // A zero-length line shows its caps: a dot when round, a square when square, else nothing.
    if (shape.startCap == StrokeCap::Round) {
      if (r > 0) pushFan(out, pts[0], r, 0, 2 * kPi, tolerance);
      if (aa) ring(pts[0], r, rOut, 0, 2 * kPi);
    } else if (shape.startCap == StrokeCap::Square) {
      const Vec2& c = pts[0];
      const float h = float(halfWidth);
      pushTri(out, Vec2(c.x - h, c.y - h), Vec2(c.x + h, c.y - h), Vec2(c.x + h, c.y + h));
      pushTri(out, Vec2(c.x - h, c.y - h), Vec2(c.x + h, c.y + h), Vec2(c.x - h, c.y + h));
    }
    finish();
    return;
  }
  if (pts.size() == 2) closed = false;
  // Square caps are flat caps half the width further out.
  auto extend = [&](Vec2& end, const Vec2& from) {
    const double dx = double(end.x) - from.x, dy = double(end.y) - from.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    end = Vec2(float(end.x + dx / len * halfWidth), float(end.y + dy / len * halfWidth));
  };
  if (!closed && shape.startCap == StrokeCap::Square) extend(pts[0], pts[1]);
  if (!closed && shape.endCap == StrokeCap::Square) extend(pts.back(), pts[pts.size() - 2]);
  size_t n = pts.size();
  size_t segCount = closed ? n : n - 1;
  auto dirOf = [&](size_t i) {
    const Vec2& a = pts[i];
    const Vec2& b = pts[(i + 1) % n];
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    double len = std::sqrt(dx * dx + dy * dy);
    return std::pair<double, double>(dx / len, dy / len);
  };
  for (size_t i = 0; i < segCount; ++i) {
    const Vec2& a = pts[i];
    const Vec2& b = pts[(i + 1) % n];
    auto [dx, dy] = dirOf(i);
    float nx = float(-dy * r), ny = float(dx * r);
    Vec2 a0(a.x + nx, a.y + ny), a1(a.x - nx, a.y - ny);
    Vec2 b0(b.x + nx, b.y + ny), b1(b.x - nx, b.y - ny);
    pushTri(out, a0, b0, b1);
    pushTri(out, a0, b1, a1);
    if (aa) {
      const float ex = float(-dy * rOut), ey = float(dx * rOut);
      band(a0, b0, Vec2(a.x + ex, a.y + ey), Vec2(b.x + ex, b.y + ey));
      band(a1, b1, Vec2(a.x - ex, a.y - ey), Vec2(b.x - ex, b.y - ey));
    }
  }
  // Round joins: a wedge on the outer side of each turn; the inner side is covered by the quads.
  auto join = [&](size_t vertex, size_t segIn, size_t segOut) {
    auto [ix, iy] = dirOf(segIn);
    auto [ox, oy] = dirOf(segOut);
    double cross = ix * oy - iy * ox;
    double dot = ix * ox + iy * oy;
    double turn = std::atan2(cross, dot);
    if (std::fabs(turn) < 1e-6) return;
    // Turning towards the left normal (-dy, dx) puts the outside on the right side.
    const double side = turn > 0 ? -1.0 : 1.0;
    const Vec2& p = pts[vertex];
    const double pnx = -iy * side, pny = ix * side, qnx = -oy * side, qny = ox * side;
    const Vec2 a(float(p.x + pnx * r), float(p.y + pny * r));
    const Vec2 b(float(p.x + qnx * r), float(p.y + qny * r));
    const double fw = rOut - r;
    if (shape.join != StrokeJoin::Round) {
      const double k = 1.0 / std::max(1e-6, std::cos(std::fabs(turn) / 2));  // miter / half width
      double mx = pnx + qnx, my = pny + qny;
      const double ml = std::sqrt(mx * mx + my * my);
      mx = ml > 1e-9 ? mx / ml : pnx;
      my = ml > 1e-9 ? my / ml : pny;
      if (shape.join == StrokeJoin::Miter && k <= shape.miterLimit) {
        const Vec2 m(float(p.x + mx * r * k), float(p.y + my * r * k));
        pushTri(out, p, a, m);
        pushTri(out, p, m, b);
        if (aa) {
          const Vec2 mo(float(m.x + mx * fw * k), float(m.y + my * fw * k));
          band(a, m, Vec2(float(a.x + pnx * fw), float(a.y + pny * fw)), mo);
          band(m, b, mo, Vec2(float(b.x + qnx * fw), float(b.y + qny * fw)));
        }
        return;
      }
      pushTri(out, p, a, b);  // bevel, and a miter past its limit
      if (aa) {
        const double bx = mx * fw, by = my * fw;
        band(a, b, Vec2(float(a.x + bx), float(a.y + by)), Vec2(float(b.x + bx), float(b.y + by)));
      }
      return;
    }
    double aIn = std::atan2(ix, -iy);  // angle of the left normal
    const double a0 = turn > 0 ? aIn + kPi : aIn, a1 = a0 + turn;
    pushFan(out, p, r, a0, a1, tolerance);
    if (aa) ring(p, r, rOut, std::min(a0, a1), std::max(a0, a1));
  };
  for (size_t i = 1; i + 1 < n; ++i) join(i, i - 1, i);
  if (closed) {
    join(n - 1, n - 2, n - 1);
    join(0, n - 1, 0);
  } else {
    // A flat end (none, or square after the extension) fades out past the end when smoothed.
    auto flatEnd = [&](const Vec2& e, double dx, double dy) {
      if (!aa) return;
      const double fw = rOut - r;
      const Vec2 e0(float(e.x - dy * r), float(e.y + dx * r)),
          e1(float(e.x + dy * r), float(e.y - dx * r));
      band(e0, e1, Vec2(float(e0.x + dx * fw), float(e0.y + dy * fw)),
           Vec2(float(e1.x + dx * fw), float(e1.y + dy * fw)));
    };
    auto [sx, sy] = dirOf(0);
    double aStart = std::atan2(sy, sx);
    if (shape.startCap == StrokeCap::Round) {
      pushFan(out, pts[0], r, aStart + kPi / 2, aStart + 3 * kPi / 2, tolerance);
      if (aa) ring(pts[0], r, rOut, aStart + kPi / 2, aStart + 3 * kPi / 2);
    } else {
      flatEnd(pts[0], -sx, -sy);
    }
    auto [ex, ey] = dirOf(n - 2);
    double aEnd = std::atan2(ey, ex);
    if (shape.endCap == StrokeCap::Round) {
      pushFan(out, pts[n - 1], r, aEnd - kPi / 2, aEnd + kPi / 2, tolerance);
      if (aa) ring(pts[n - 1], r, rOut, aEnd - kPi / 2, aEnd + kPi / 2);
    } else {
      flatEnd(pts[n - 1], ex, ey);
    }
  }
  finish();
}

ShapeMesh tessellateShape(const ShapeGeometry& shape, const TessParams& params,
                          const TessLimits& limits) {
  ShapeMesh mesh;
  float maxScale = params.maxScale > 0 ? params.maxScale : 1.0f / 20;
  float minScale = params.minScale > 0 ? params.minScale : maxScale;
  float tol = params.tolerancePx / maxScale;
  const float aaScale = std::sqrt(minScale * maxScale);  // one pixel is 1 / aaScale twips

  // Drawing order: style groups in order; in each, fills by number, then lines by number.
  std::map<uint32_t, uint32_t> fillGroup, lineGroup;  // style -> first group using it
  for (const ShapePath& p : shape.paths) {
    for (uint32_t f : {p.fill0, p.fill1})
      if (f >= 1 && f <= shape.fillStyleCount && !fillGroup.count(f)) fillGroup[f] = p.group;
    if (p.line >= 1 && p.line <= shape.lineStyles.size() && !lineGroup.count(p.line))
      lineGroup[p.line] = p.group;
  }
  std::vector<std::pair<std::pair<uint32_t, int>, uint32_t>> work;  // ((group, isLine), style)
  for (auto& [s, g] : fillGroup) work.push_back({{g, 0}, s});
  for (auto& [s, g] : lineGroup) work.push_back({{g, 1}, s});
  std::stable_sort(work.begin(), work.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<Contour> outline;  // made for the first anti-aliased fill that needs it
  for (const auto& item : work) {
    if (mesh.vertices.size() > limits.maxVertices) {
      mesh.truncated = true;
      break;
    }
    MeshBatch batch;
    batch.isLine = item.first.second == 1;
    batch.style = item.second;
    batch.firstVertex = uint32_t(mesh.vertices.size());
    if (!batch.isLine && !params.fillTriangles) {
      mesh.batches.push_back(batch);  // its place in the order only
      continue;
    }
    if (!batch.isLine) {
      std::vector<std::vector<uint8_t>> solidEdges;
      auto contours = assembleFillContours(shape, batch.style, tol, limits,
                                           params.antialias ? &solidEdges : nullptr);
      TessLimits left = limits;
      left.maxVertices = limits.maxVertices - mesh.vertices.size();
      const FillRule rule = shape.nonZero ? FillRule::NonZero : FillRule::EvenOdd;
      // One pixel at the middle of the bucket's scale range, straddling the outline.
      FillFringe fringe;
      if (params.antialias && outline.empty()) outline = shapeOutline(shape, tol, limits);
      const bool fringed = params.antialias && !mesh.truncated &&
                           buildFillFringe(contours, rule, &solidEdges, &outline, 1.0f / aaScale,
                                           limits.maxFringeEdges, params.coverageLevels, fringe);
      const size_t interiorStart = mesh.vertices.size();
      if (!triangulateContours(fringed ? fringe.inset : contours, fringed ? fringe.insetRule : rule,
                               left, mesh.vertices))
        mesh.truncated = true;
      if (fringed && !mesh.truncated) {
        conformBandToInterior(mesh.vertices.data() + interiorStart,
                              mesh.vertices.size() - interiorStart, fringe);
        // The rim, for masks only, goes first: masks draw up to the band, the rest from the
        // interior on.
        mesh.coverage.resize(mesh.vertices.size(), 1.0f);
        mesh.vertices.insert(mesh.vertices.begin() + interiorStart, fringe.rimVertices.begin(),
                             fringe.rimVertices.end());
        mesh.coverage.insert(mesh.coverage.begin() + interiorStart, fringe.rimVertices.size(),
                             1.0f);
        mesh.vertices.insert(mesh.vertices.end(), fringe.bandVertices.begin(),
                             fringe.bandVertices.end());
        mesh.coverage.insert(mesh.coverage.end(), fringe.bandCoverage.begin(),
                             fringe.bandCoverage.end());
        batch.maskVertices = uint32_t(fringe.rimVertices.size());
        batch.fringeVertices = uint32_t(fringe.bandVertices.size());
      }
    } else {
      const LineStyleInfo& style = shape.lineStyles[batch.style - 1];
      float width = style.widthTwips;
      if (style.nonScaling && std::isfinite(params.nonScalingWidth) && params.nonScalingWidth > 0)
        width *= params.nonScalingWidth;
      if (!std::isfinite(width) || width < 0) width = 0;
      const float strokeScale = params.strokeScale > 0 ? params.strokeScale : minScale;
      float halfWidth = std::max(width, 1.0f / strokeScale) * 0.5f;
      const bool hinted = style.pixelHinting && params.pixelGrid;
      // A hinted stroke is a whole number of pixels wide, at least one.
      const float hintedPixels = std::max(1.0f, std::round(width * strokeScale));
      if (hinted) halfWidth = hintedPixels / strokeScale * 0.5f;
      const PixelSnap snap(params.toPixels, std::fmod(hintedPixels, 2.0f) == 1.0f);
      std::vector<Vec2> chain;
      FringeBuffer bands;  // every chain's fading edges, after all their solid parts
      auto flush = [&]() {
        if (!chain.empty()) {
          bool closed = chain.size() > 2 && chain.front() == chain.back();
          strokePolyline(chain, closed, halfWidth, tol, mesh.vertices,
                         params.antialias ? &mesh.coverage : nullptr, 1.0f / aaScale, &bands,
                         style.shape, params.coverageLevels);
          chain.clear();
        }
      };
      for (const ShapePath& p : shape.paths) {
        if (p.line != batch.style) {
          continue;
        }
        const Vec2 start = hinted ? snap(p.start) : p.start;
        if (chain.empty() || chain.back() != start) {
          flush();
          chain.push_back(start);
        }
        if (hinted) {
          appendSnappedPath(p, snap, tol, limits.maxCurveSegments, chain);
        } else {
          Vec2 from = p.start;
          for (const PathEdge& e : p.edges) {
            appendEdge(from, e, tol, limits.maxCurveSegments, chain);
            from = e.to;
          }
        }
        if (mesh.vertices.size() > limits.maxVertices) break;
      }
      flush();
      if (!bands.vertices.empty()) {
        mesh.coverage.resize(mesh.vertices.size(), 1.0f);
        mesh.vertices.insert(mesh.vertices.end(), bands.vertices.begin(), bands.vertices.end());
        mesh.coverage.insert(mesh.coverage.end(), bands.coverage.begin(), bands.coverage.end());
        batch.fringeVertices = uint32_t(bands.vertices.size());
      }
    }
    batch.vertexCount = uint32_t(mesh.vertices.size()) - batch.firstVertex;
    if (batch.vertexCount > 0) mesh.batches.push_back(batch);
  }
  mesh.coverage.resize(mesh.vertices.size(), 1.0f);
  if (mesh.vertices.size() > limits.maxVertices) {
    mesh.truncated = true;
    mesh.vertices.resize(limits.maxVertices / 3 * 3);
    mesh.coverage.resize(mesh.vertices.size());
    for (auto it = mesh.batches.begin(); it != mesh.batches.end();) {
      if (it->firstVertex >= mesh.vertices.size()) {
        it = mesh.batches.erase(it);
        continue;
      }
      it->vertexCount =
          std::min<uint32_t>(it->vertexCount, uint32_t(mesh.vertices.size()) - it->firstVertex);
      it->maskVertices = std::min(it->maskVertices, it->vertexCount);
      it->fringeVertices = std::min(it->fringeVertices, it->vertexCount - it->maskVertices);
      ++it;
    }
  }
  return mesh;
}

int scaleBucket(float pixelsPerTwip) {
  if (!(pixelsPerTwip > 0) || !std::isfinite(pixelsPerTwip)) return -60;
  int b = int(std::floor(std::log2(double(pixelsPerTwip)) * 2.0));
  return std::clamp(b, -60, 40);
}

TessParams paramsForBucket(int bucket, float tolerancePx) {
  TessParams p;
  p.tolerancePx = tolerancePx;
  p.minScale = float(std::exp2(bucket / 2.0));
  p.maxScale = float(std::exp2((bucket + 1) / 2.0));
  return p;
}

}  // namespace render
}  // namespace swf
