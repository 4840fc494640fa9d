// GLSL ES program building: compile both stages, bind attribute locations, link, with every
// failure logged with GL's info log. Main (GL) thread only, with a context current.
#pragma once

#include <string>

namespace engine {
namespace graphics {

struct AttribBinding {
  unsigned location;
  const char* name;
};

// The vertex shader of a pass over a whole target: attribute 0 is the position in clip space
// (-1..1) and v_uv (highp) runs 0..1 across the target.
extern const char* const kWholeTargetVertexShader;

// The linked program, or 0 after a log line naming `what` (compile errors of either stage,
// link errors). `attribs` (count entries) are bound before linking.
unsigned buildProgram(const std::string& vertexSource, const std::string& fragmentSource,
                      const AttribBinding* attribs, size_t count, const std::string& what);
template <size_t N>
unsigned buildProgram(const std::string& vertexSource, const std::string& fragmentSource,
                      const AttribBinding (&attribs)[N], const std::string& what) {
  return buildProgram(vertexSource, fragmentSource, attribs, N, what);
}
// -1 when the program has no active uniform of that name.
int uniformLocation(unsigned program, const char* name);
// Makes the program current (through GpuState) and points a sampler uniform at `unit`.
void setSamplerUnit(unsigned program, int location, int unit);
// Deletes the program (forgotten by the state cache) and zeroes the name.
void deleteProgram(unsigned& program);

}  // namespace graphics
}  // namespace engine
