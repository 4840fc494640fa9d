// Antialiasing without multisampling: a thin band outside a filled region's outline whose
// coverage falls from 1 at the edge to 0 a pixel further out.
#pragma once

#include <cstddef>
#include <vector>

#include "swf/render/Tessellator.h"

namespace swf {
namespace render {

// Appends fringe triangles for the outlines of one fill (the contours it was triangulated
// from) to `vertices`, with the coverage of each new vertex in `coverage`. `width` is one
// screen pixel in twips. Which side of each contour is outside is found by testing a point next
// to it against the fill rule, so any winding of the outlines works. Contours with more than
// `maxEdges` edges in all get no fringe (the inside test is linear in the edge count).
void appendFringe(const std::vector<Contour>& contours, FillRule rule, float width, size_t maxEdges,
                  std::vector<Vec2>& vertices, std::vector<float>& coverage);

}  // namespace render
}  // namespace swf
