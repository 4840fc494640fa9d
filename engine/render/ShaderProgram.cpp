// Shader compilation and the engine's built-in programs.
#include "engine/render/ShaderProgram.h"

#include <memory>

#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/ShaderCompiler.h"
#include "engine/render/QuadRenderer.h"

namespace engine {

using graphics::GpuState;

namespace {

// The attribute and uniform names here must match the strings in build, which binds locations and
// looks up uniforms by name. QuadRenderer supplies only x and y for a_position; GL fills in z = 0
// and w = 1.
const char* kPositionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
}
)";

// Texel times vertex colour, so a white vertex shows the texture as it is and a white texel shows
// the vertex colour alone.
const char* kPositionTextureColorFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// Uses the same position and colour names as the textured shader, so both programs share those
// attribute locations.
const char* kPositionColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
}
)";

const char* kPositionColorFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

// Owns the two built-in programs, index 0 for the textured one and 1 for the plain one. It returns
// a reference so that builtin and resetBuiltins can fill or empty the slot in place.
std::unique_ptr<ShaderProgram>& slot(ShaderProgram::Builtin which) {
  static std::unique_ptr<ShaderProgram> programs[2];
  return programs[which == ShaderProgram::Builtin::PositionTextureColor ? 0 : 1];
}

}  // namespace

ShaderProgram::~ShaderProgram() {
  // A program name means something only in the context that made it. Deleting it under another
  // generation could hit an unrelated program with the same number.
  if (program_ && generation_ == GpuState::contextGeneration()) graphics::deleteProgram(program_);
}

bool ShaderProgram::build(const std::string& vertexSource, const std::string& fragmentSource) {
  static const graphics::AttribBinding kAttribs[] = {{kVertexAttribPosition, "a_position"},
                                                     {kVertexAttribColor, "a_color"},
                                                     {kVertexAttribTexCoords, "a_texCoord"}};
  unsigned program =
      graphics::buildProgram(vertexSource, fragmentSource, kAttribs, "ShaderProgram");
  // Returning before any member is touched keeps an earlier program usable when a rebuild fails.
  if (!program) return false;
  if (program_ && generation_ == GpuState::contextGeneration()) graphics::deleteProgram(program_);
  program_ = program;
  generation_ = GpuState::contextGeneration();
  mvpLocation_ = graphics::uniformLocation(program, "u_MVPMatrix");
  samplerLocation_ = graphics::uniformLocation(program, "u_texture");
  // Unit 0 is where QuadRenderer::flush binds its texture. The sampler is set once here, not
  // before each draw.
  graphics::setSamplerUnit(program_, samplerLocation_, 0);
  return true;
}

void ShaderProgram::use() const { GpuState::instance().useProgram(program_); }

// Call use() first: the location is passed without a program, so the value goes to whichever one
// is in use.
void ShaderProgram::setMVPMatrix(const float* matrix16) const {
  graphics::setUniformMat4(mvpLocation_, matrix16);
}

int ShaderProgram::uniformLocation(const char* name) const {
  return graphics::uniformLocation(program_, name);
}

// The slot keeps ownership of the returned program. Fetch it again for each use, as
// QuadRenderer::flush does, because a context change or resetBuiltins destroys the object.
ShaderProgram* ShaderProgram::builtin(Builtin which) {
  auto& p = slot(which);
  // Built in another context (one made current since): that one keeps it; build anew here.
  if (p && p->generation_ != GpuState::contextGeneration()) {
    p->program_ = 0;
    p.reset();
  }
  if (!p) {
    auto made = std::make_unique<ShaderProgram>();
    bool ok = which == Builtin::PositionTextureColor
                  ? made->build(kPositionTextureColorVert, kPositionTextureColorFrag)
                  : made->build(kPositionColorVert, kPositionColorFrag);
    // The slot stays empty after a failure, so the next call tries to build again.
    if (!ok) return nullptr;
    p = std::move(made);
  }
  return p.get();
}

void ShaderProgram::resetBuiltins(bool deleteGLObjects) {
  for (auto which : {Builtin::PositionTextureColor, Builtin::PositionColor}) {
    auto& p = slot(which);
    if (!p) continue;
    // With the name zeroed, the destructor run by reset() makes no GL call. Otherwise it deletes
    // the program, provided its context is still the current one.
    if (!deleteGLObjects) p->program_ = 0;
    p.reset();
  }
}

}  // namespace engine
