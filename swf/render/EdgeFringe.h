// Antialiasing without multisampling: a thin band outside a filled region's outline whose
// coverage falls from a half at the outline to 0 half a pixel further out. A pixel's colour is
// taken at its centre: a centre inside the fill is painted fully by the fill, one outside gets
// the band's share, so an outline lying on a pixel boundary paints nothing beyond it (what
// Flash's own anti-aliasing gives) and one crossing a pixel paints its covered part.
#pragma once

#include <cstddef>
#include <vector>

#include "swf/render/Tessellator.h"

namespace swf {
namespace render {

// Appends a fading band: the quad from edge a0-b0 (coverage `inner`) out to a1-b1 (coverage 0),
// coverage falling linearly across it. With `levels` > 0 the coverage takes only the values
// k / levels (a sample grid's steps: 4 for the 2x2 grid of medium quality): the band is cut into
// strips of one value each, the value the linear fall rounds to across the strip.
void appendFadingBand(const Vec2& a0, const Vec2& b0, const Vec2& a1, const Vec2& b1, float inner,
                      int levels, std::vector<Vec2>& vertices, std::vector<float>& coverage);

// Appends fringe triangles for the outlines of one fill (the contours it was triangulated
// from) to `vertices`, with the coverage of each new vertex in `coverage`. Which side of each
// contour is outside is found by testing a point next to it against the fill rule, so any winding
// of the outlines works. `width` is the band's width (half a screen pixel, in twips) and
// `edgeCoverage` the coverage at the outline. Contours with more than `maxEdges` edges in all get
// no fringe (the inside test is linear in the edge count). `levels` steps the coverage as
// appendFadingBand does (0: smooth).
void appendFringe(const std::vector<Contour>& contours, FillRule rule, float width,
                  float edgeCoverage, size_t maxEdges, std::vector<Vec2>& vertices,
                  std::vector<float>& coverage, int levels = 0);

}  // namespace render
}  // namespace swf
