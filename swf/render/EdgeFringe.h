// Antialiasing without multisampling: a band one pixel wide straddling a filled region's outline,
// its coverage falling from 1 half a pixel inside to 0 half a pixel outside, around the region
// shrunk by half a pixel. A pixel's colour is taken at its centre, so each pixel gets the share
// of its area the region covers (a one-pixel box filter): an outline through a pixel centre
// paints it half, one on a pixel boundary paints the pixel inside fully and the one outside not
// at all, as Flash's own anti-aliasing does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "swf/render/Tessellator.h"

namespace swf {
namespace render {

// Appends a band: the quad from edge a0-b0 (coverage `from`) to a1-b1 (coverage `to`), coverage
// changing linearly across it. With `levels` > 0 the coverage takes only the values k / levels
// (a sample grid's steps: 4 for the 2x2 grid of medium quality): the band is cut into strips of
// one value each, the value the linear change rounds to across the strip; strips of 0 are left
// out.
void appendCoverageBand(const Vec2& a0, const Vec2& b0, const Vec2& a1, const Vec2& b1, float from,
                        float to, int levels, std::vector<Vec2>& vertices,
                        std::vector<float>& coverage);

// A band fading from `inner` at a0-b0 to 0 at a1-b1.
inline void appendFadingBand(const Vec2& a0, const Vec2& b0, const Vec2& a1, const Vec2& b1,
                             float inner, int levels, std::vector<Vec2>& vertices,
                             std::vector<float>& coverage) {
  appendCoverageBand(a0, b0, a1, b1, inner, 0.0f, levels, vertices, coverage);
}

// The anti-aliased form of one fill, made from the contours it was triangulated from.
struct FillFringe {
  // The outlines moved half a band inwards, every one wound so that the region lies where the
  // winding is positive (FillRule::Positive / PositiveOdd): where a part narrower than the band
  // turns inside out its winding goes negative, and it drops out.
  std::vector<Contour> inset;
  // The band, drawn around the interior: coverage 1 at the inset outline, 1/2 at the outline,
  // 0 half a band outside.
  std::vector<Vec2> bandVertices;
  std::vector<float> bandCoverage;
  // The band's inner half, drawn only into masks (a stencil has no coverage): with the interior
  // it is the region itself, sampled at pixel centres.
  std::vector<Vec2> rimVertices;
  // The fill rule the inset outlines are triangulated with.
  FillRule insetRule = FillRule::Positive;
};

// Builds the fringe of one fill's outlines. Which side of each contour is inside is found by
// testing a point next to it against the fill rule, so any winding of the outlines works.
// `width` is the band's width (one screen pixel, in twips). `solidEdges`, when given, holds one
// flag per contour point for the edge from it: an edge shared with a fill drawn later over this
// one keeps coverage 1 across the whole band, so that the later fill's fade over it adds up to
// full coverage and no background shows along the shared edge. `outline`, when given, holds the
// shape's edges against nothing (polylines): such a full band stops at them where the later
// fill is thinner than half the band. Returns false, building nothing, for outlines with more
// than `maxEdges` edges in all (each edge's inside test is linear in the edge count) or a width
// that is not a positive number: the fill is then drawn as it is, without a fringe. `levels` steps
// the coverage as appendCoverageBand does (0: smooth).
bool buildFillFringe(const std::vector<Contour>& contours, FillRule rule,
                     const std::vector<std::vector<uint8_t>>* solidEdges,
                     const std::vector<Contour>* outline, float width, size_t maxEdges, int levels,
                     FillFringe& out);

// Cuts the band's and the rim's triangles wherever a vertex of the interior's triangles (`count`
// from `interior`) lies inside one of their edges: the sweep cuts the inset outline at other
// places than the band's ends, and a vertex in the middle of another triangle's edge is a
// T-junction the rasteriser, rounding each vertex to its subpixel grid, can open into a crack.
void conformBandToInterior(const Vec2* interior, size_t count, FillFringe& fringe);

}  // namespace render
}  // namespace swf
