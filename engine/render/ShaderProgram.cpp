// Shader compilation and the engine's built-in programs.
#include "engine/render/ShaderProgram.h"

#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "engine/base/Log.h"
#include "engine/render/GLStateCache.h"

namespace engine {
namespace {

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

const char* kPositionTextureColorFrag = R"(
precision mediump float;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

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

unsigned compile(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  if (!shader) return 0;
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> info(static_cast<size_t>(len > 1 ? len : 1), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(info.size()), nullptr, info.data());
    log("ShaderProgram: %s shader does not compile: %s",
        type == GL_VERTEX_SHADER ? "vertex" : "fragment", info.data());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

std::unique_ptr<ShaderProgram>& slot(ShaderProgram::Builtin which) {
  static std::unique_ptr<ShaderProgram> programs[2];
  return programs[which == ShaderProgram::Builtin::PositionTextureColor ? 0 : 1];
}

}  // namespace

ShaderProgram::~ShaderProgram() {
  if (program_) {
    if (GLStateCache::instance().currentProgram() == program_)
      GLStateCache::instance().invalidateProgram();
    glDeleteProgram(program_);
  }
}

bool ShaderProgram::build(const std::string& vertexSource, const std::string& fragmentSource) {
  GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragmentSource) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, kVertexAttribPosition, "a_position");
  glBindAttribLocation(program, kVertexAttribColor, "a_color");
  glBindAttribLocation(program, kVertexAttribTexCoords, "a_texCoord");
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> info(static_cast<size_t>(len > 1 ? len : 1), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(info.size()), nullptr, info.data());
    log("ShaderProgram: program does not link: %s", info.data());
    glDeleteProgram(program);
    return false;
  }
  if (program_) glDeleteProgram(program_);
  program_ = program;
  mvpLocation_ = glGetUniformLocation(program, "u_MVPMatrix");
  samplerLocation_ = glGetUniformLocation(program, "u_texture");
  if (samplerLocation_ >= 0) {
    GLStateCache::instance().useProgram(program_);
    glUniform1i(samplerLocation_, 0);
  }
  return true;
}

void ShaderProgram::use() const { GLStateCache::instance().useProgram(program_); }

void ShaderProgram::setMVPMatrix(const float* matrix16) const {
  if (mvpLocation_ >= 0) glUniformMatrix4fv(mvpLocation_, 1, GL_FALSE, matrix16);
}

int ShaderProgram::uniformLocation(const char* name) const {
  return program_ ? glGetUniformLocation(program_, name) : -1;
}

ShaderProgram* ShaderProgram::builtin(Builtin which) {
  auto& p = slot(which);
  if (!p) {
    auto made = std::make_unique<ShaderProgram>();
    bool ok = which == Builtin::PositionTextureColor
                  ? made->build(kPositionTextureColorVert, kPositionTextureColorFrag)
                  : made->build(kPositionColorVert, kPositionColorFrag);
    if (!ok) return nullptr;
    p = std::move(made);
  }
  return p.get();
}

void ShaderProgram::resetBuiltins(bool deleteGLObjects) {
  for (auto which : {Builtin::PositionTextureColor, Builtin::PositionColor}) {
    auto& p = slot(which);
    if (!p) continue;
    if (!deleteGLObjects) p->program_ = 0;
    p.reset();
  }
}

}  // namespace engine
