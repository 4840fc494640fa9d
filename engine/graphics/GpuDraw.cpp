// Buffer uploads, attribute pointers, draw calls, uniforms, clears and pixel reads.
#include "engine/graphics/GpuDraw.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <string>

#include "engine/base/Log.h"
#include "engine/graphics/GlEnums.h"
#include "engine/graphics/GpuState.h"

namespace engine {
namespace graphics {

// Wraps the GL calls that move data, draw, set uniforms, clear and read pixels. Buffer binds and
// the masks that affect clears go through GpuState, so its memory stays true, while the remaining
// calls go straight to GL. A drawer uploads or binds its buffer, points the attributes at it, sets
// uniforms on the program in use and then draws. The functions keep no state of their own, apart
// from the extension list cached per context generation.
unsigned createBuffer() {
  GLuint name = 0;
  glGenBuffers(1, &name);
  return name;
}

void deleteBuffer(unsigned& buffer) {
  if (!buffer) return;
  // GL may hand the same name out again. If buffer 5 were deleted while remembered as bound, a new
  // buffer 5 would have its bind skipped.
  GpuState::instance().forgetBuffer(buffer);
  glDeleteBuffers(1, &buffer);
  buffer = 0;
}

// Unlike deleteBuffer, this leaves the caller's names as they are, so they must not be used
// afterwards.
void deleteBuffers(const unsigned* buffers, size_t count) {
  if (!count) return;
  GpuState& state = GpuState::instance();
  for (size_t i = 0; i < count; ++i) state.forgetBuffer(buffers[i]);
  glDeleteBuffers(static_cast<GLsizei>(count), buffers);
}

void uploadArrayBuffer(unsigned buffer, const void* data, size_t size, BufferUsage usage) {
  GpuState::instance().bindArrayBuffer(buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, gl::of(usage));
}

// The range must lie within the size given at the last uploadArrayBuffer, since this does not grow
// the buffer.
void updateArrayBuffer(unsigned buffer, size_t offset, const void* data, size_t size) {
  GpuState::instance().bindArrayBuffer(buffer);
  glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                  data);
}

void uploadElementBuffer(unsigned buffer, const void* data, size_t size, BufferUsage usage) {
  GpuState::instance().bindElementBuffer(buffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, gl::of(usage));
}

// GL stores the array buffer bound at this moment along with the pointer, so the bind must come
// first; binding another buffer later does not change the attribute.
void setVertexAttrib(unsigned index, int components, AttribType type, bool normalized, int stride,
                     size_t offset) {
  glVertexAttribPointer(index, components, gl::of(type), normalized ? GL_TRUE : GL_FALSE, stride,
                        reinterpret_cast<const void*>(offset));
}

void drawArrays(Primitive primitive, int first, int count) {
  glDrawArrays(gl::of(primitive), first, count);
}

// The offset counts bytes, not indices: starting at the seventh index means 12.
void drawIndexed16(Primitive primitive, int count, size_t offset) {
  glDrawElements(gl::of(primitive), count, GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(offset));
}

void setUniform(int location, int value) { glUniform1i(location, value); }
void setUniform(int location, float value) { glUniform1f(location, value); }
void setUniform4(int location, const float* v) { glUniform4fv(location, 1, v); }
// Reads 4 * count floats, so a count of 3 needs 12.
void setUniform4Array(int location, const float* v, int count) { glUniform4fv(location, count, v); }
void setUniform4(int location, float x, float y, float z, float w) {
  glUniform4f(location, x, y, z, w);
}
// ES 2.0 accepts only GL_FALSE for transpose, so matrices must arrive column by column.
void setUniformMat3(int location, const float* m) { glUniformMatrix3fv(location, 1, GL_FALSE, m); }
void setUniformMat4(int location, const float* m) { glUniformMatrix4fv(location, 1, GL_FALSE, m); }

void clearTarget(const float rgba[4], int stencil) {
  GpuState& state = GpuState::instance();
  // glClear obeys the colour mask, the stencil write mask and the scissor, so each is opened
  // first. They stay that way afterwards, and a drawer has to set its own again.
  state.setColorWrite(true);
  // Works on a copy with just the write mask changed, so the stencil test and its actions survive
  // the clear.
  StencilState s = state.currentStencil();
  s.writeMask = 0xFF;
  state.setStencil(s);
  state.setScissor(false);
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  glClearStencil(stencil);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void clearDepth() {
  glClearDepthf(1.0f);
  glClear(GL_DEPTH_BUFFER_BIT);
}

void clearStencil(int value) {
  GpuState& state = GpuState::instance();
  StencilState s = state.currentStencil();
  s.writeMask = 0xFF;
  state.setStencil(s);
  glClearStencil(value);
  glClear(GL_STENCIL_BUFFER_BIT);
}

// Needs width * height * 4 bytes at rgba; a 2 by 2 read fills 16. Draws still held in a batch are
// not in the result unless GpuState::flushPending() ran first.
bool readTargetPixels(int x, int y, int width, int height, uint8_t* rgba) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    log("graphics: glReadPixels failed (0x%04X)", err);
    return false;
  }
  return true;
}

unsigned takeError() { return glGetError(); }

void finishCommands() { glFinish(); }

bool hasExtension(const char* name) {
  static std::string list;
  static unsigned listGeneration = 0;
  // Both ids start at 0, so before a context exists the list stays empty and GL is not asked.
  if (listGeneration != GpuState::contextGeneration()) {
    const GLubyte* ext = glGetString(GL_EXTENSIONS);
    list = ext ? reinterpret_cast<const char*>(ext) : "";
    listGeneration = GpuState::contextGeneration();
  }
  const size_t n = std::strlen(name);
  // Accepts a hit only when spaces or the ends of the list enclose it, so a name that is the start
  // of a longer one does not count.
  for (size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + n))
    if ((at == 0 || list[at - 1] == ' ') && (at + n == list.size() || list[at + n] == ' '))
      return true;
  return false;
}

const char* rendererName() {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name ? reinterpret_cast<const char*>(name) : "unknown";
}

}  // namespace graphics
}  // namespace engine
