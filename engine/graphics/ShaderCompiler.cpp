// Shader compile and program link with the info log of every failure.
#include "engine/graphics/ShaderCompiler.h"

#include <GLES2/gl2.h>

#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/GpuState.h"

namespace engine {
namespace graphics {

// Turns GLSL source into linked programs and looks after their sampler uniforms and deletion.
// buildProgram compiles the vertex stage, then the fragment stage, binds the attribute locations
// and links; a failure at any of these checks logs GL's message and returns 0. The helpers after
// it accept that 0 and do nothing with it, or return -1. Making a program current and dropping it
// go through GpuState.
const char* const kWholeTargetVertexShader = R"(
attribute vec2 a_position;
varying highp vec2 v_uv;
void main() {
  gl_Position = vec4(a_position, 0.0, 1.0);
  v_uv = a_position * 0.5 + 0.5;
}
)";

namespace {

// The length GL reports includes the terminating zero and is 0 when there is no log. At least one
// zeroed byte is kept, so the result is then an empty string.
std::string shaderLog(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  std::vector<char> info(static_cast<size_t>(len > 1 ? len : 1), '\0');
  glGetShaderInfoLog(shader, static_cast<GLsizei>(info.size()), nullptr, info.data());
  return info.data();
}

std::string programLog(GLuint program) {
  GLint len = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
  std::vector<char> info(static_cast<size_t>(len > 1 ? len : 1), '\0');
  glGetProgramInfoLog(program, static_cast<GLsizei>(info.size()), nullptr, info.data());
  return info.data();
}

GLuint compile(GLenum type, const std::string& source, const std::string& what) {
  GLuint shader = glCreateShader(type);
  if (!shader) {
    log("%s: glCreateShader failed (no GL context?)", what.c_str());
    return 0;
  }
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    log("%s: %s shader does not compile: %s", what.c_str(),
        type == GL_VERTEX_SHADER ? "vertex" : "fragment", shaderLog(shader).c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

unsigned buildProgram(const std::string& vertexSource, const std::string& fragmentSource,
                      const AttribBinding* attribs, size_t count, const std::string& what) {
  GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, what);
  // The fragment stage is not tried after a vertex failure, so one call logs the errors of one
  // stage at most.
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragmentSource, what) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // GL applies these locations at link time; bound later, they would have no effect until another
  // link.
  for (size_t i = 0; i < count; ++i)
    glBindAttribLocation(program, attribs[i].location, attribs[i].name);
  glLinkProgram(program);
  // Attached shaders are only marked here and go away with the program, so no later path has to
  // track them.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    log("%s: program does not link: %s", what.c_str(), programLog(program).c_str());
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

int uniformLocation(unsigned program, const char* name) {
  return program ? glGetUniformLocation(program, name) : -1;
}

// Ignores the -1 of uniformLocation, so a sampler the program lacks can be passed straight on.
void setSamplerUnit(unsigned program, int location, int unit) {
  if (!program || location < 0) return;
  // glUniform1i writes to the current program, so this one has to be current first.
  GpuState::instance().useProgram(program);
  glUniform1i(location, unit);
}

void deleteProgram(unsigned& program) {
  if (!program) return;
  // The name may be reused by GL, so the cache must not go on treating it as current.
  GpuState::instance().forgetProgram(program);
  glDeleteProgram(program);
  program = 0;
}

}  // namespace graphics
}  // namespace engine
