// GLSL ES programs of the engine: compile, link with the fixed attribute locations, uniforms;
// and the two built-in programs (textured with vertex colour, vertex colour only).
#pragma once

#include <string>

namespace engine {

class ShaderProgram {
 public:
  enum class Builtin { PositionTextureColor, PositionColor };

  ShaderProgram() = default;
  ~ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Compiles and links; on failure logs the GL info log and returns false.
  bool build(const std::string& vertexSource, const std::string& fragmentSource);
  // Binds the program through the state cache.
  void use() const;
  unsigned program() const { return program_; }
  // Uniform "u_MVPMatrix" (16 floats, column-major); sets the sampler "u_texture" to unit 0.
  void setMVPMatrix(const float* matrix16) const;
  int uniformLocation(const char* name) const;

  // The built-in programs, built on first use in the current context; null after a log line
  // when GL refuses them.
  static ShaderProgram* builtin(Builtin which);
  // Drops the built-in programs (the context is going away; GL objects are not deleted when
  // deleteGLObjects is false).
  static void resetBuiltins(bool deleteGLObjects);

 private:
  unsigned program_ = 0;
  int mvpLocation_ = -1;
  int samplerLocation_ = -1;
  unsigned generation_ = 0;  // the context the program belongs to
};

}  // namespace engine
