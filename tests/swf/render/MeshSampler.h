// What a pixel-centre sampler makes of a tessellated mesh, for tests that check coverage without
// GL.
#pragma once

#include <cstdint>
#include <vector>

#include "swf/render/ShapeGeometry.h"

namespace swf {
namespace render {

// The mesh drawn batch by batch with source-over blending: per fill style, its share of the colour
// at (x, y), the coverage interpolated in each triangle.
inline std::vector<double> sharesAt(const ShapeMesh& mesh, uint32_t styles, double x, double y) {
  std::vector<double> share(styles + 1, 0.0);
  for (const MeshBatch& b : mesh.batches) {
    for (uint32_t i = b.firstVertex + b.maskVertices; i + 2 < b.firstVertex + b.vertexCount;
         i += 3) {
      const Vec2 &p = mesh.vertices[i], &q = mesh.vertices[i + 1], &r = mesh.vertices[i + 2];
      const double det =
          (double(q.x) - p.x) * (double(r.y) - p.y) - (double(r.x) - p.x) * (double(q.y) - p.y);
      if (det == 0) continue;
      const double u = ((x - p.x) * (double(r.y) - p.y) - (double(r.x) - p.x) * (y - p.y)) / det;
      const double v = ((double(q.x) - p.x) * (y - p.y) - (x - p.x) * (double(q.y) - p.y)) / det;
      if (u < 0 || v < 0 || u + v > 1) continue;
      const double c =
          (1 - u - v) * mesh.coverage[i] + u * mesh.coverage[i + 1] + v * mesh.coverage[i + 2];
      for (double& s : share) s *= 1 - c;
      share[b.style] += c;
    }
  }
  return share;
}

}  // namespace render
}  // namespace swf
