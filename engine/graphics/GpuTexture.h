// 2D textures: create, upload, sampling modes, mipmaps, delete. Binds go through GpuState (unit 0
// unless said). Main (GL) thread only, with a context current.
#pragma once

#include <cstddef>

#include "engine/graphics/GraphicsTypes.h"

namespace engine {
namespace graphics {

// The largest side a texture may have (read once per context; 0 without one).
int maxTextureSize();

// A new texture holding width x height pixels of `format` (rows tightly packed, first row at
// texture coordinate t = 0; null pixels leave it undefined), sampled as `sampling`. 0 after a
// log line (naming `what`) when the size is out of range or GL refuses.
unsigned createTexture(int width, int height, PixelFormat format, const void* pixels,
                       const TextureSampling& sampling, const char* what);
// Rewrites the width x height rectangle at (x, y) of the texture with tightly packed pixels of
// the texture's own `format` (the caller keeps the rectangle inside the texture).
void updateTexture(unsigned texture, int x, int y, int width, int height, PixelFormat format,
                   const void* pixels);
// Replaces the sampling modes; mipmapped minification builds the mipmaps. The caller checks
// the OpenGL ES 2.0 rule that repeats and mipmaps need power-of-two sides.
void setTextureSampling(unsigned texture, const TextureSampling& sampling);
// Replaces only the filters (the SWF player's smoothing flag).
void setTextureFilter(unsigned texture, TextureFilter filter);
// Copies the width x height rectangle at (x, y) of the bound target's colour buffer into the
// texture's bottom-left corner (the texture must be at least that large): the pixels below a
// layer, for blends that need them in a shader.
void copyTargetToTexture(unsigned texture, int x, int y, int width, int height);
// Deletes the texture and zeroes the name.
void deleteTexture(unsigned& texture);
void deleteTextures(const unsigned* textures, size_t count);

}  // namespace graphics
}  // namespace engine
