// The CPU side of SWF drawing on arbitrary bytes: every shape and glyph that parses is
// converted for the renderer, tessellated at two scales with its antialiasing fringe and as the
// exact pixels of one low-quality placement, and its gradients (and the placements' filters) are
// turned into ramps. Bytes that are not a movie become the body of a DefineShape (or
// DefineMorphShape) tag of the kind the first byte picks. The meshes must stay consistent with
// what they claim.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/parse/MorphShape.h"
#include "swf/parse/MovieParser.h"
#include "swf/render/FilterRamp.h"
#include "swf/render/PixelExactMesh.h"
#include "swf/render/RenderCache.h"
#include "swf/render/Tessellator.h"

namespace {

std::vector<uint8_t> shapeMovie(const uint8_t* data, size_t size) {
  // DefineShape 1-4, DefineMorphShape 1-2.
  static const uint16_t kShapeTags[] = {2, 22, 32, 83, 46, 84};
  const uint16_t code = kShapeTags[data[0] % 6];
  std::vector<uint8_t> tags;
  const uint32_t length = uint32_t(size - 1);
  const uint16_t head = uint16_t((code << 6) | 0x3F);
  for (uint8_t b : {uint8_t(head), uint8_t(head >> 8), uint8_t(length), uint8_t(length >> 8),
                    uint8_t(length >> 16), uint8_t(length >> 24)})
    tags.push_back(b);
  tags.insert(tags.end(), data + 1, data + size);
  tags.insert(tags.end(), {0x40, 0x00, 0x00, 0x00});  // ShowFrame, End
  const uint32_t total = uint32_t(8 + 5 + tags.size());
  std::vector<uint8_t> movie = {'F',
                                'W',
                                'S',
                                10,
                                uint8_t(total),
                                uint8_t(total >> 8),
                                uint8_t(total >> 16),
                                uint8_t(total >> 24),
                                0x00,
                                0x00,
                                24,
                                1,
                                0};
  movie.insert(movie.end(), tags.begin(), tags.end());
  return movie;
}

void checkMesh(const swf::render::ShapeMesh& mesh) {
  if (!mesh.coverage.empty() && mesh.coverage.size() != mesh.vertices.size()) __builtin_trap();
  for (float c : mesh.coverage)
    if (!(c >= 0.0f && c <= 1.0f)) __builtin_trap();
  for (const swf::render::MeshBatch& b : mesh.batches) {
    if (uint64_t(b.firstVertex) + b.vertexCount > mesh.vertices.size()) __builtin_trap();
    if (uint64_t(b.maskVertices) + b.fringeVertices > b.vertexCount || b.vertexCount % 3 != 0 ||
        b.maskVertices % 3 != 0)
      __builtin_trap();
  }
}

void drawShapeOnCpu(const swf::ShapeDef& shape) {
  swf::render::ShapeCacheEntry entry;
  int badStyles = 0;
  swf::render::convertShape(shape, entry, badStyles);
  // A small and a large scale: coarse curves and thin strokes, then fine curves.
  for (float pixelsPerTwip : {0.01f, 0.4f}) {
    swf::render::TessParams params =
        swf::render::paramsForBucket(swf::render::scaleBucket(pixelsPerTwip));
    params.antialias = true;
    checkMesh(swf::render::tessellateShape(entry.geometry, params));
  }
  // Low quality: the exact pixels of one placement in a 200 x 200 window, the shape's twips at
  // a twentieth of a pixel, the window's y up. Every rectangle covers whole pixels of the
  // region the mesh claims.
  swf::render::TessParams low = swf::render::paramsForBucket(swf::render::scaleBucket(0.05f));
  low.antialias = false;
  swf::render::ScreenPlacement placement;
  const double toPixels[6] = {0.05, 0, 0, -0.05, 0, 200};
  std::copy(toPixels, toPixels + 6, placement.toPixels);
  placement.width = placement.height = 200;
  swf::render::PixelCoverage covered;
  const swf::render::ShapeMesh pixels =
      swf::render::tessellateForPixels(entry.geometry, low, placement, covered);
  checkMesh(pixels);
  if (pixels.vertices.size() % 6 != 0 || covered.region.x0 > covered.region.x1 ||
      covered.region.y0 > covered.region.y1)
    __builtin_trap();
  uint8_t ramp[256 * 4];
  for (const swf::StyleGroup& g : shape.groups)
    for (const swf::FillStyle& f : g.fills)
      if (f.isGradient()) swf::render::buildRamp(f.gradient, ramp);
}

// Every filter of the timeline's placements gets the colour ramp a gradient glow or bevel is
// drawn through.
void rampFilters(const swf::TimelineDef& timeline) {
  uint8_t ramp[256 * 4];
  for (const swf::FilterList& list : timeline.filterLists)
    for (const swf::Filter& f : list) swf::render::buildFilterRamp(f, ramp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> wrapped;
  const bool isMovie = size >= 3 && data[1] == 'W' && data[2] == 'S';
  if (!isMovie) {
    wrapped = shapeMovie(data, size);
    data = wrapped.data();
    size = wrapped.size();
  }
  std::string error;
  auto def = swf::parseMovie(data, size, error);
  if (!def) return 0;
  rampFilters(def->root);
  for (const auto& [id, character] : def->characters) {
    (void)id;
    if (character->kind == swf::CharacterKind::Sprite)
      rampFilters(static_cast<const swf::SpriteDef&>(*character).timeline);
    if (const auto* shape = def->shape(character->id)) drawShapeOnCpu(*shape);
    if (character->kind == swf::CharacterKind::Morph) {
      // Both ends and a shape in between, as a placement's ratio would ask for it.
      const auto& morph = static_cast<const swf::MorphShapeDef&>(*character);
      drawShapeOnCpu(*morph.start);
      drawShapeOnCpu(*morph.end);
      drawShapeOnCpu(morph.shapeAt(0x5555));
    }
    if (const auto* font = def->font(character->id))
      for (const auto& glyph : font->glyphs)
        if (glyph) drawShapeOnCpu(*glyph);
  }
  return 0;
}
