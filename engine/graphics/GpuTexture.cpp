// Texture creation, upload and sampling modes.
#include "engine/graphics/GpuTexture.h"

#include <GLES2/gl2.h>

#include <cstddef>

#include "engine/base/Log.h"
#include "engine/graphics/GlEnums.h"
#include "engine/graphics/GpuState.h"

namespace engine {
namespace graphics {

namespace {
// Creates, fills, samples and deletes 2D textures, binding them through GpuState before each edit.
// createTexture checks the size against maxTextureSize, uploads the pixels and hands the new name
// to setTextureSampling; a failed upload gives the name back through deleteTexture. The two
// globals hold the size limit and the context generation it was read in, so a new generation
// causes a fresh query.
int g_maxTextureSize = 0;
unsigned g_maxTextureGeneration = 0;
}  // namespace

int maxTextureSize() {
  if (g_maxTextureGeneration != GpuState::contextGeneration()) {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    GpuState::instance().countReadBack();
    g_maxTextureSize = size;
    g_maxTextureGeneration = GpuState::contextGeneration();
  }
  return g_maxTextureSize;
}

unsigned createTexture(int width, int height, PixelFormat format, const void* pixels,
                       const TextureSampling& sampling, const char* what) {
  const int limit = maxTextureSize();
  // A limit of 0 means it is unknown, and then only non-positive sides are refused. With a limit
  // of 4096, 4096x4096 passes and 4097x1 does not.
  if (width <= 0 || height <= 0 || (limit > 0 && (width > limit || height > limit))) {
    log("%s: cannot upload %dx%d pixels (GL limit %d)", what, width, height, limit);
    return 0;
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  if (!name) {
    log("%s: glGenTextures failed (no GL context?)", what);
    return 0;
  }
  GpuState::instance().bindTextureToEdit(name);
  const GLenum f = gl::of(format);
  // GL's default alignment is 4: a 5-pixel Rgb8 row has 15 bytes, but GL would step 16 and skew
  // every later row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f), width, height, 0, f, GL_UNSIGNED_BYTE,
               pixels);
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    log("%s: glTexImage2D failed with 0x%04X", what, err);
    unsigned doomed = name;
    deleteTexture(doomed);
    return 0;
  }
  setTextureSampling(name, sampling);
  return name;
}

void updateTexture(unsigned texture, int x, int y, int width, int height, PixelFormat format,
                   const void* pixels) {
  GpuState::instance().bindTextureToEdit(texture);
  const GLenum f = gl::of(format);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, f, GL_UNSIGNED_BYTE, pixels);
}

void setTextureSampling(unsigned texture, const TextureSampling& s) {
  GpuState::instance().bindTextureToEdit(texture);
  // Builds the smaller levels from level 0 as it is now. updateTexture rewrites level 0 only, so a
  // mipmapped texture needs this call again afterwards.
  if (usesMipmaps(s.minFilter)) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl::of(s.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl::of(s.magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl::of(s.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl::of(s.wrapT));
}

// The one filter serves both directions, so it must be Nearest or Linear: GL accepts no mipmap
// mode for magnification.
void setTextureFilter(unsigned texture, TextureFilter filter) {
  GpuState::instance().bindTextureToEdit(texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl::of(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl::of(filter));
}

void copyTargetToTexture(unsigned texture, int x, int y, int width, int height) {
  GpuState::instance().bindTextureToEdit(texture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
}

void deleteTexture(unsigned& texture) {
  if (!texture) return;
  // GL may hand a deleted name out again, so the state cache must drop it first.
  GpuState::instance().forgetTexture(texture);
  glDeleteTextures(1, &texture);
  texture = 0;
}

// Unlike deleteTexture, this leaves the caller's names as they were.
void deleteTextures(const unsigned* textures, size_t count) {
  if (!count) return;
  GpuState& state = GpuState::instance();
  for (size_t i = 0; i < count; ++i) state.forgetTexture(textures[i]);
  glDeleteTextures(static_cast<GLsizei>(count), textures);
}

}  // namespace graphics
}  // namespace engine
