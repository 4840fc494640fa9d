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

// Appends fringe triangles for the outlines of one fill (the contours it was triangulated
// from) to `vertices`, with the coverage of each new vertex in `coverage`. Which side of each
// contour is outside is found by testing a point next to it against the fill rule, so any winding
// of the outlines works. `width` is the band's width (half a screen pixel, in twips) and
// `edgeCoverage` the coverage at the outline. Contours with more than `maxEdges` edges in all get
// no fringe (the inside test is linear in the edge count).
void appendFringe(const std::vector<Contour>& contours, FillRule rule, float width,
                  float edgeCoverage, size_t maxEdges, std::vector<Vec2>& vertices,
                  std::vector<float>& coverage);

}  // namespace render
}  // namespace swf
