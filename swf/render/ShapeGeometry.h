// The renderer's own shape geometry: style-tagged edge paths in, triangle meshes out (twips).
#pragma once

#include <cstdint>
#include <vector>

namespace swf {
namespace render {

// A point in movie space, twips (1/20 px). Float keeps 24 bits, enough for any placed shape.
struct Vec2 {
  float x = 0, y = 0;
  Vec2() = default;
  Vec2(float px, float py) : x(px), y(py) {}
  bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vec2& o) const { return !(*this == o); }
};

// One straight or quadratic edge; it starts where the previous edge (or the path start) ends.
struct PathEdge {
  Vec2 control;  // used only when curve is true
  Vec2 to;
  bool curve = false;
};

// A run of edges drawn with one set of styles, as a shape record gives them between style
// changes. Style numbers are 1-based indices into the owning geometry's style lists; 0 is none.
// `group` counts "new styles" blocks: a later group draws over an earlier one.
struct ShapePath {
  Vec2 start;
  std::vector<PathEdge> edges;
  uint32_t fill0 = 0;
  uint32_t fill1 = 0;
  uint32_t line = 0;
  uint32_t group = 0;
};

enum class StrokeCap : uint8_t { Round, None, Square };
enum class StrokeJoin : uint8_t { Round, Bevel, Miter };

// How a stroke's ends and corners are shaped.
struct StrokeShape {
  StrokeCap startCap = StrokeCap::Round;
  StrokeCap endCap = StrokeCap::Round;
  StrokeJoin join = StrokeJoin::Round;
  float miterLimit = 3;  // miter length over half width beyond which a miter is bevelled
};

// What the tessellator needs of a line style: its width in twips and its ends and corners.
struct LineStyleInfo {
  LineStyleInfo() = default;
  LineStyleInfo(float width) : widthTwips(width) {}  // NOLINT: a width alone is round-ended
  float widthTwips = 20;
  // NoHScale / NoVScale: the width is in movie twips whatever the shape's own matrix does.
  bool nonScaling = false;
  // Pixel hinting: the stroke's width is whole pixels and its anchors snap so that its edges lie
  // on pixel boundaries.
  bool pixelHinting = false;
  StrokeShape shape;
};

struct ShapeGeometry {
  std::vector<ShapePath> paths;
  uint32_t fillStyleCount = 0;            // fills are numbered 1..fillStyleCount
  std::vector<LineStyleInfo> lineStyles;  // line n is lineStyles[n - 1]
  // Fills are even-odd unless the shape asks for non-zero winding (DefineShape4's flag, and
  // outlines from font files, whose contours may overlap).
  bool nonZero = false;
  bool hasNonScalingStrokes = false;  // some line style is non-scaling
  bool hasHintedStrokes = false;      // some line style asks for pixel hinting
};

// One draw of a mesh: a contiguous run of triangles that share one style.
struct MeshBatch {
  bool isLine = false;
  // The first maskVertices of the batch are drawn only into masks (the antialiasing band's part
  // inside the outline, as a mask has no coverage), the last fringeVertices everywhere but into
  // masks (the band itself). A mask draws from the first vertex up to the band, anything else
  // from past the mask's part to the end.
  uint32_t maskVertices = 0;
  uint32_t fringeVertices = 0;
  uint32_t style = 0;  // 1-based fill or line style number
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
};

// Triangles (three vertices each, no index buffer) in twips, with the batches in drawing order.
struct ShapeMesh {
  std::vector<Vec2> vertices;
  std::vector<float> coverage;  // per vertex, 0..1: fringes fade out, everything else is 1
  std::vector<MeshBatch> batches;
  bool truncated = false;  // a limit was hit; what is there is still drawable
};

}  // namespace render
}  // namespace swf
