// The whole-target quad of layer and filter passes.
#include "swf/render/LayerQuad.h"

#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/ShaderCompiler.h"

namespace swf {
namespace render {

namespace gfx = engine::graphics;

// GLSL ES gives fragment shaders no default float precision, so this text has to come before any
// body that declares a plain float.
const char* const kLayerFragmentHead = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying highp vec2 v_uv;
)";

// Binds a_position to attribute 0 because drawLayerQuad feeds the corners there; any program drawn
// with the quad has to read its position from that location.
unsigned buildLayerProgram(const char* fragmentBody, const std::string& what) {
  const gfx::AttribBinding attribs[] = {{0, "a_position"}};
  return gfx::buildProgram(gfx::kWholeTargetVertexShader,
                           std::string(kLayerFragmentHead) + fragmentBody, attribs, what);
}

unsigned makeLayerQuad() {
  // Clip-space corners from -1 to 1, two triangles sharing the diagonal: six vertices of two
  // floats, 48 bytes.
  const float quad[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  const unsigned buffer = gfx::createBuffer();
  gfx::uploadArrayBuffer(buffer, quad, sizeof quad, gfx::BufferUsage::Static);
  return buffer;
}

void drawLayerQuad(unsigned quad) {
  drawLayerQuad(quad, gfx::BlendFunc(gfx::BlendFactor::One, gfx::BlendFactor::Zero,
                                     gfx::BlendFactor::One, gfx::BlendFactor::Zero));
}

void drawLayerQuad(unsigned quad, const gfx::BlendFunc& blend) {
  gfx::GpuState& state = gfx::GpuState::instance();
  state.bindArrayBuffer(quad);
  gfx::setVertexAttrib(0, 2, gfx::AttribType::Float, false, 8, 0);
  // Attribute 1 is pointed at the same corners, so if its array is enabled it reads within this
  // 48-byte buffer.
  gfx::setVertexAttrib(1, 2, gfx::AttribType::Float, false, 8, 0);
  // Only the blend is put back afterwards; the array buffer and both attribute pointers stay
  // changed for the caller.
  const gfx::BlendFunc previous = state.currentBlend();
  state.setBlend(blend);
  gfx::drawArrays(gfx::Primitive::Triangles, 0, 6);
  state.setBlend(previous);
}

}  // namespace render
}  // namespace swf
