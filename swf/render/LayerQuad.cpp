// The whole-target quad of layer and filter passes.
#include "swf/render/LayerQuad.h"

#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/ShaderCompiler.h"

namespace swf {
namespace render {

namespace gfx = engine::graphics;

const char* const kLayerQuadVertex = R"(
attribute vec2 a_position;
attribute vec2 a_unused;
varying highp vec2 v_uv;
void main() {
  gl_Position = vec4(a_position, 0.0, 1.0);
  v_uv = a_position * 0.5 + 0.5;
}
)";

const char* const kLayerFragmentHead = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying highp vec2 v_uv;
)";

unsigned buildLayerProgram(const char* fragmentBody, const std::string& what) {
  // The renderer keeps attributes 0 and 1 enabled; the quad feeds both from its one buffer.
  const gfx::AttribBinding attribs[] = {{0, "a_position"}, {1, "a_unused"}};
  return gfx::buildProgram(kLayerQuadVertex, std::string(kLayerFragmentHead) + fragmentBody,
                           attribs, what);
}

unsigned makeLayerQuad() {
  const float quad[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  const unsigned buffer = gfx::createBuffer();
  gfx::uploadArrayBuffer(buffer, quad, sizeof quad, gfx::BufferUsage::Static);
  return buffer;
}

void drawLayerQuad(unsigned quad) {
  gfx::GpuState& state = gfx::GpuState::instance();
  state.bindArrayBuffer(quad);
  gfx::setVertexAttrib(0, 2, gfx::AttribType::Float, false, 8, 0);
  gfx::setVertexAttrib(1, 2, gfx::AttribType::Float, false, 8, 0);
  const gfx::BlendFunc previous = state.currentBlend();
  state.setBlend(gfx::BlendFunc(gfx::BlendFactor::One, gfx::BlendFactor::Zero,
                                gfx::BlendFactor::One, gfx::BlendFactor::Zero));
  gfx::drawArrays(gfx::Primitive::Triangles, 0, 6);
  state.setBlend(previous);
}

}  // namespace render
}  // namespace swf
