// Draws textured, coloured quads for sprites, labels and colour layers. Quads are transformed to
// world space on the CPU and collected until the texture or blend function changes, the
// projection changes, another drawer claims the GL state (GpuState::claim) or the frame ends;
// each run of equal state is one draw call. Main (GL) thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/Mat4.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/GraphicsTypes.h"

namespace engine {

using BlendFunc = graphics::BlendFunc;

// Fixed attribute locations of the engine's programs, bound before they are linked.
enum VertexAttrib : unsigned {
  kVertexAttribPosition = 0,
  kVertexAttribColor = 1,
  kVertexAttribTexCoords = 2,
};

struct QuadVertex {
  float x, y;
  uint8_t r, g, b, a;
  float u, v;
};

// Corners in node space: bottom left, bottom right, top left, top right.
struct Quad {
  QuadVertex bl, br, tl, tr;
};

class QuadRenderer : public graphics::GpuDrawer {
 public:
  static constexpr size_t kMaxQuadsPerBatch = 4096;

  struct Stats {
    uint64_t drawCalls = 0;
    uint64_t quads = 0;
  };

  static QuadRenderer& instance();

  // Queues one quad. texture 0 draws the vertex colours alone (a white texel).
  void drawQuad(const Quad& quad, const Mat4& world, unsigned texture, const BlendFunc& blend);
  // Issues the pending quads as one draw call, with the projection on top of the MatrixStack.
  void flush();
  void flushPending() override { flush(); }

  // Counters since the last resetStats (Director frames call it through the GL view).
  const Stats& stats() const { return stats_; }
  void resetStats() { stats_ = Stats{}; }

  // Drops the GL objects (deleting them when the context is still current).
  void releaseGL(bool deleteObjects);

 private:
  QuadRenderer();
  ~QuadRenderer();
  bool ensureGL();

  std::vector<QuadVertex> vertices_;
  unsigned texture_ = 0;
  BlendFunc blend_;
  unsigned vbo_ = 0;
  unsigned ibo_ = 0;
  unsigned white_ = 0;
  unsigned generation_ = 0;  // context the three objects above belong to
  bool flushing_ = false;
  Stats stats_;
};

}  // namespace engine
