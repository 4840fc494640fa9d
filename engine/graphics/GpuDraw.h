// Buffers, vertex layouts, draw calls, uniforms, clears and pixel reads: the GL calls a drawer
// makes besides state, in the layer's own terms. Every buffer bind goes through GpuState.
// Main (GL) thread only, with a context current.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics/GraphicsTypes.h"

namespace engine {
namespace graphics {

// A new buffer object name, 0 without a context.
unsigned createBuffer();
// Deletes the buffer (when it belongs to the current context generation the caller says so)
// and zeroes the name.
void deleteBuffer(unsigned& buffer);
void deleteBuffers(const unsigned* buffers, size_t count);
// Binds `buffer` as the array buffer and replaces its contents (size bytes, data may be null).
void uploadArrayBuffer(unsigned buffer, const void* data, size_t size, BufferUsage usage);
// Binds `buffer` as the array buffer and overwrites bytes [offset, offset + size).
void updateArrayBuffer(unsigned buffer, size_t offset, const void* data, size_t size);
// Binds `buffer` as the element buffer and replaces its contents.
void uploadElementBuffer(unsigned buffer, const void* data, size_t size, BufferUsage usage);

// Points attribute `index` at the array buffer bound now: `components` values of `type` each
// `stride` bytes from byte `offset`.
void setVertexAttrib(unsigned index, int components, AttribType type, bool normalized, int stride,
                     size_t offset);

void drawArrays(Primitive primitive, int first, int count);
// Draws `count` 16-bit indices of the bound element buffer from byte `offset`.
void drawIndexed16(Primitive primitive, int count, size_t offset);

// Uniforms of the program in use; location -1 is ignored as GL does.
void setUniform(int location, int value);
void setUniform(int location, float value);
void setUniform4(int location, const float* xyzw);
void setUniform4(int location, float x, float y, float z, float w);
// `count` vec4s of a uniform array, from its first element.
void setUniform4Array(int location, const float* xyzw, int count);
void setUniformMat3(int location, const float* columnMajor9);
void setUniformMat4(int location, const float* columnMajor16);

// Clears the bound target's colour (straight RGBA 0..1), depth and stencil (to `stencil`), with
// every write mask on (through the state cache) and the scissor off.
void clearTarget(const float rgba[4], int stencil = 0);
// Clears only the stencil of the bound target (write mask 0xFF), leaving the scissor as is.
void clearStencil(int value);
// Clears the bound target's depth buffer to the far plane (the scissor as it is).
void clearDepth();

// Reads a rectangle of the bound target as RGBA bytes, rows bottom to top as GL stores them.
// False with a log line when GL reports an error.
bool readTargetPixels(int x, int y, int width, int height, uint8_t* rgba);

// The oldest GL error flag not yet taken (0 for none).
unsigned takeError();
// Waits for every queued GL command to finish.
void finishCommands();
// Whether the current context's GL has the extension (the list is read once per context).
bool hasExtension(const char* name);
// The renderer's name (for log lines), or "unknown".
const char* rendererName();

}  // namespace graphics
}  // namespace engine
