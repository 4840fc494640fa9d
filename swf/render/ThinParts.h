// Coverage of fill parts narrower than the antialiasing band: the bands of an outline's two sides
// share the pixels between them, and each alone would paint them as if the other side were far.
#pragma once

#include <cstddef>
#include <vector>

#include "swf/render/ShapeGeometry.h"

namespace swf {
namespace render {

// One fading edge of a fill: from `a` to `b`, its unit normal pointing out of the fill, and the
// directions its band's ends run in from a and from b (where the neighbouring edges' bands begin).
struct FadingEdge {
  Vec2 a, b;
  Vec2 outward;
  Vec2 startSide, endSide;
};

// Which edge (index into the fill's fading edges) each run of band triangles belongs to.
struct BandOwner {
  size_t firstVertex = 0;
  size_t vertexCount = 0;
  size_t edge = 0;
};

// Rebuilds the band triangles where a part of the fill is thinner than the band (`width`, one
// pixel in twips). The box-filtered coverage of a pixel between two facing edges is the sum of
// their one-sided coverages less one; each edge's band keeps the side of the part nearer to it
// and gets that sum there, so the bands never overlap. A piece of band takes the facing edge
// nearest to it; bands of parts a pixel or more wide are left as they are. `budget` bounds the
// edge pairs looked at (each band triangle against each facing edge); past it the rest stays as
// it is. `levels` steps the coverage of the pieces it rebuilds as appendCoverageBand does.
void thinPartCoverage(const std::vector<FadingEdge>& edges, const std::vector<BandOwner>& owners,
                      float width, int levels, size_t budget, std::vector<Vec2>& vertices,
                      std::vector<float>& coverage);

}  // namespace render
}  // namespace swf
