// Band coverage for fill parts thinner than a pixel: facing edges split the pixels between them.
#include "swf/render/ThinParts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace swf {
namespace render {

namespace {

// Pieces one band triangle may be cut into.
constexpr size_t kMostPieces = 256;

// A corner of a convex piece of band with the coverage there.
struct Corner {
  double x, y, c;
};
using Piece = std::vector<Corner>;

// Signed distance from an edge's line, in band widths, positive outside the fill.
struct EdgeLine {
  double ax, ay, nx, ny, dx, dy, length, scale;
  EdgeLine(const FadingEdge& e, double width)
      : ax(e.a.x), ay(e.a.y), nx(e.outward.x), ny(e.outward.y), scale(1 / width) {
    dx = double(e.b.x) - ax;
    dy = double(e.b.y) - ay;
    length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
      dx /= length;
      dy /= length;
    }
  }
  double away(double x, double y) const { return ((x - ax) * nx + (y - ay) * ny) * scale; }
  double along(double x, double y) const { return (x - ax) * dx + (y - ay) * dy; }
};

// How far a point lies within the reach of an edge's band past one of its ends (negative beyond
// it): the band ends on the line its neighbour's band begins at, except at a corner it shares
// with the edge across the part (a wedge's tip), where both bands reach as far as their edges.
struct BandEnd {
  double px, py, sx, sy, sign;
  bool square;  // across the edge's own line at that end
  const EdgeLine* line;
  double within(double x, double y) const {
    if (square) return sign * ((x - px) * line->dx + (y - py) * line->dy);
    return sign * (sx * (y - py) - sy * (x - px));
  }
};

BandEnd bandEnd(const FadingEdge& e, const EdgeLine& line, bool atStart, const FadingEdge& own) {
  const Vec2& p = atStart ? e.a : e.b;
  const Vec2& q = atStart ? e.b : e.a;
  const Vec2& side = atStart ? e.startSide : e.endSide;
  BandEnd end{p.x, p.y, side.x, side.y, 1, p == own.a || p == own.b || side == Vec2(), &line};
  end.square = end.square || std::fabs(side.x * line.dy - side.y * line.dx) < 1e-3;
  if (end.square) {
    end.sign = atStart ? 1 : -1;
  } else {
    end.sign = 1;
    if (end.within(q.x, q.y) < 0) end.sign = -1;
  }
  return end;
}

// The part of `in` where the affine `f` is at least 0.
template <typename F>
void clip(const Piece& in, F f, Piece& out) {
  out.clear();
  const size_t n = in.size();
  for (size_t k = 0; k < n; ++k) {
    const Corner& p = in[k];
    const Corner& q = in[(k + 1) % n];
    const double fp = f(p), fq = f(q);
    if (fp >= 0) out.push_back(p);
    if ((fp >= 0) != (fq >= 0)) {
      const double t = fp / (fp - fq);
      out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.c + (q.c - p.c) * t});
    }
  }
  if (out.size() < 3) out.clear();
}

void emitFan(const Piece& piece, std::vector<Vec2>& vertices, std::vector<float>& coverage) {
  bool any = false;
  for (const Corner& k : piece) any = any || k.c > 0;
  if (!any) return;
  for (size_t k = 1; k + 1 < piece.size(); ++k) {
    for (const Corner* v : {&piece[0], &piece[k], &piece[k + 1]}) {
      vertices.emplace_back(float(v->x), float(v->y));
      coverage.push_back(float(std::fmax(0.0, std::fmin(1.0, v->c))));
    }
  }
}

// Pieces reused while one band piece is thinned.
struct Scratch {
  Piece kept, rest, alone, part, band, step;
};

// With `levels` > 0 the coverage takes only the values k / levels, as the other bands do: the
// piece is cut where its coverage passes a half step, each cut holding the step it rounds to.
void emitStepped(const Piece& piece, int levels, Piece& band, Piece& step,
                 std::vector<Vec2>& vertices, std::vector<float>& coverage) {
  if (levels <= 0) {
    emitFan(piece, vertices, coverage);
    return;
  }
  for (int k = 1; k <= levels; ++k) {
    const double low = (k - 0.5) / levels, high = (k + 0.5) / levels;
    clip(
        piece, [&](const Corner& c) { return c.c - low; }, band);
    if (k < levels) {
      clip(
          band, [&](const Corner& c) { return high - c.c; }, step);
      band.swap(step);
    }
    for (Corner& c : band) c.c = double(k) / levels;
    emitFan(band, vertices, coverage);
  }
}

// A piece of edge `own`'s band whose nearest facing edge is `other`: own keeps the side nearer to
// it. Each edge alone gives 1/2 less the distance from it (at most 1); where other's is below 1
// the two add up less one, and that sum stops at 0. The band's own coverage is taken from the
// distance again: where a part is thinner than the band its inset outline has collapsed, and the
// band's inner side no longer lies half a band in.
void emitThinned(const Piece& piece, const EdgeLine& own, const EdgeLine& other, int levels,
                 Scratch& w, std::vector<Vec2>& vertices, std::vector<float>& coverage) {
  clip(
      piece, [&](const Corner& k) { return own.away(k.x, k.y) - other.away(k.x, k.y); }, w.kept);
  for (int deep = 0; deep < 2; ++deep) {
    // Deeper than half a band from its own edge (a mitred corner) its coverage is 1.
    clip(
        w.kept,
        [&](const Corner& k) {
          return deep ? -0.5 - own.away(k.x, k.y) : own.away(k.x, k.y) + 0.5;
        },
        w.rest);
    for (Corner& k : w.rest) k.c = deep ? 1.0 : 0.5 - own.away(k.x, k.y);
    clip(
        w.rest, [](const Corner& k) { return k.c; }, w.alone);
    clip(
        w.alone, [&](const Corner& k) { return -0.5 - other.away(k.x, k.y); }, w.part);
    emitStepped(w.part, levels, w.band, w.step, vertices, coverage);
    clip(
        w.alone, [&](const Corner& k) { return other.away(k.x, k.y) + 0.5; }, w.part);
    for (Corner& k : w.part) k.c -= 0.5 + other.away(k.x, k.y);
    clip(
        w.part, [](const Corner& k) { return k.c; }, w.rest);
    emitStepped(w.rest, levels, w.band, w.step, vertices, coverage);
  }
}

}  // namespace

void thinPartCoverage(const std::vector<FadingEdge>& edges, const std::vector<BandOwner>& owners,
                      float width, int levels, size_t budget, std::vector<Vec2>& vertices,
                      std::vector<float>& coverage) {
  if (owners.empty() || !(width > 0)) return;
  std::vector<EdgeLine> lines;
  lines.reserve(edges.size());
  for (const FadingEdge& e : edges) lines.emplace_back(e, double(width));

  std::vector<Vec2> outVertices;
  std::vector<float> outCoverage;
  outVertices.reserve(vertices.size());
  outCoverage.reserve(coverage.size());
  std::vector<size_t> facing;
  std::vector<std::pair<BandEnd, BandEnd>> ends;  // per facing edge
  std::vector<Piece> pieces, next;
  Piece inside, outside;
  Scratch work;
  size_t copied = 0;  // vertices before this one are in the output already
  auto copyUpTo = [&](size_t end) {
    outVertices.insert(outVertices.end(), vertices.begin() + copied, vertices.begin() + end);
    outCoverage.insert(outCoverage.end(), coverage.begin() + copied, coverage.begin() + end);
    copied = end;
  };
  for (const BandOwner& owner : owners) {
    const size_t end = std::min(owner.firstVertex + owner.vertexCount, vertices.size());
    if (owner.firstVertex < copied || owner.edge >= edges.size()) continue;
    copyUpTo(owner.firstVertex);
    const EdgeLine& own = lines[owner.edge];
    const double midX = (double(edges[owner.edge].a.x) + edges[owner.edge].b.x) / 2;
    const double midY = (double(edges[owner.edge].a.y) + edges[owner.edge].b.y) / 2;
    for (size_t t = owner.firstVertex; t + 2 < end; t += 3) {
      const Piece triangle = {{vertices[t].x, vertices[t].y, coverage[t]},
                              {vertices[t + 1].x, vertices[t + 1].y, coverage[t + 1]},
                              {vertices[t + 2].x, vertices[t + 2].y, coverage[t + 2]}};
      // The edges across the part from this one, within a band of some corner of the triangle
      // and beside it along their length.
      facing.clear();
      for (size_t j = 0; j < edges.size() && budget > 0; ++j, --budget) {
        const EdgeLine& other = lines[j];
        if (j == owner.edge || !(other.length > 0)) continue;
        // Facing: at most 45 degrees from opposite. Across a wider corner each edge's fade meets
        // the other's as two half-planes do, and their sum less one would cut the corner pixel.
        if (own.nx * other.nx + own.ny * other.ny > -0.7) continue;
        const double ox = (double(edges[j].a.x) + edges[j].b.x) / 2;
        const double oy = (double(edges[j].a.y) + edges[j].b.y) / 2;
        if (!(other.away(midX, midY) < 0 && own.away(ox, oy) < 0)) continue;
        double nearest = -INFINITY, first = INFINITY, last = -INFINITY;
        for (const Corner& k : triangle) {
          nearest = std::fmax(nearest, other.away(k.x, k.y));
          first = std::fmin(first, other.along(k.x, k.y));
          last = std::fmax(last, other.along(k.x, k.y));
        }
        if (nearest > -0.5 && last > 0 && first < other.length) facing.push_back(j);
      }
      // Cut where the band of every facing edge ends, so that each piece lies beside the same
      // ones.
      ends.clear();
      for (size_t j : facing)
        ends.push_back({bandEnd(edges[j], lines[j], true, edges[owner.edge]),
                        bandEnd(edges[j], lines[j], false, edges[owner.edge])});
      pieces.assign(1, triangle);
      for (const auto& pair : ends) {
        for (const BandEnd* end : {&pair.first, &pair.second}) {
          // Many facing edges crossing in one triangle (a hostile comb of slivers): it stays as
          // it was rather than cut into ever more pieces.
          if (pieces.size() > kMostPieces) break;
          next.clear();
          for (const Piece& p : pieces) {
            clip(
                p, [&](const Corner& k) { return end->within(k.x, k.y); }, inside);
            clip(
                p, [&](const Corner& k) { return -end->within(k.x, k.y); }, outside);
            if (!inside.empty()) next.push_back(inside);
            if (!outside.empty()) next.push_back(outside);
          }
          pieces.swap(next);
        }
      }
      if (facing.empty() || pieces.size() > kMostPieces) {
        outVertices.insert(outVertices.end(), vertices.begin() + t, vertices.begin() + t + 3);
        outCoverage.insert(outCoverage.end(), coverage.begin() + t, coverage.begin() + t + 3);
        continue;
      }
      for (const Piece& p : pieces) {
        double cx = 0, cy = 0;
        for (const Corner& k : p) {
          cx += k.x;
          cy += k.y;
        }
        cx /= double(p.size());
        cy /= double(p.size());
        const EdgeLine* nearest = nullptr;
        double nearestAway = -INFINITY;
        for (size_t f = 0; f < facing.size(); ++f) {
          const size_t j = facing[f];
          const double away = lines[j].away(cx, cy);
          if (ends[f].first.within(cx, cy) >= 0 && ends[f].second.within(cx, cy) >= 0 &&
              away > nearestAway) {
            nearestAway = away;
            nearest = &lines[j];
          }
        }
        if (nearest)
          emitThinned(p, own, *nearest, levels, work, outVertices, outCoverage);
        else
          emitFan(p, outVertices, outCoverage);
      }
    }
    copied = std::max(copied, end);
  }
  copyUpTo(vertices.size());
  vertices.swap(outVertices);
  coverage.swap(outCoverage);
}

}  // namespace render
}  // namespace swf
