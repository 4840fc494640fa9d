// GL state cache: each setter touches GL only when the remembered state differs.
#include "engine/render/GLStateCache.h"

#include <GLES2/gl2.h>

#include "engine/base/Log.h"
#include "engine/render/QuadRenderer.h"

namespace engine {

namespace {
// Keeps a copy of GL state and calls GL only on a difference. Program, blending, textures and
// attributes each have a known flag; while it is false, the next setter call goes to GL whatever
// the copy holds. useProgram(0) and invalidateProgram hand GL to an outside drawer, and the next
// non-zero useProgram drops those flags. The context generation is a separate counter that owners
// of GL objects can compare.
unsigned g_contextGeneration = 1;
}  // namespace

unsigned GLStateCache::contextGeneration() { return g_contextGeneration; }
void GLStateCache::nextContextGeneration() { ++g_contextGeneration; }

GLStateCache& GLStateCache::instance() {
  static GLStateCache cache;
  return cache;
}

void GLStateCache::useProgram(unsigned program) {
  if (program == 0) {
    // Flushing comes before the flag is set: a program bound through this cache during the flush
    // would clear it again.
    QuadRenderer::instance().flush();
    outsideDrawer_ = true;
  } else if (outsideDrawer_) {
    // The outside drawer may have changed any state behind the cache: set it all again.
    outsideDrawer_ = false;
    blendKnown_ = false;
    texturesKnown_ = false;
    activeUnit_ = -1;
    attribsKnown_ = false;
  }
  if (programKnown_ && program == program_) return;
  glUseProgram(program);
  program_ = program;
  // After an outside drawer took over, re-bind on the next engine draw whatever it was.
  programKnown_ = program != 0;
  ++counters_.programBinds;
}

void GLStateCache::invalidateProgram() {
  QuadRenderer::instance().flush();
  programKnown_ = false;
  program_ = 0;
  outsideDrawer_ = true;
}

void GLStateCache::blendFunc(unsigned src, unsigned dst) {
  BlendFunc next{src, dst};
  if (blendKnown_ && next == blend_) return;
  if (src == GL_ONE && dst == GL_ZERO) {
    glDisable(GL_BLEND);
  } else {
    // With source alpha 0.5 over a destination alpha of 1, the stored alpha is 0.5 * 1 + 1 * (1 -
    // 0.5) = 1.
    glEnable(GL_BLEND);
    // Alpha always composes "over", so the frame stays opaque where opaque things were drawn
    // (screenshots read it).
    glBlendFuncSeparate(src, dst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  blend_ = next;
  blendKnown_ = true;
  ++counters_.blendChanges;
}

void GLStateCache::bindTexture2DN(int unit, unsigned texture) {
  if (unit < 0 || unit >= kMaxTextureUnits) {
    log("GLStateCache: texture unit %d out of range", unit);
    return;
  }
  if (texturesKnown_ && textures_[unit] == texture) return;
  if (!texturesKnown_) {
    // ~0u stands for an unknown binding. Filling all units makes the next bind on each of them
    // reach GL, even a bind of 0.
    for (unsigned& t : textures_) t = ~0u;
    texturesKnown_ = true;
  }
  if (activeUnit_ != unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<unsigned>(unit));
    activeUnit_ = unit;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  textures_[unit] = texture;
  ++counters_.textureBinds;
}

void GLStateCache::forgetTexture(unsigned texture) {
  for (unsigned& t : textures_)
    if (t == texture) t = ~0u;
}

unsigned GLStateCache::boundTexture(int unit) const {
  if (unit < 0 || unit >= kMaxTextureUnits || !texturesKnown_) return 0;
  return textures_[unit] == ~0u ? 0 : textures_[unit];
}

void GLStateCache::enableVertexAttribs(unsigned flags) {
  flags &= kVertexAttribFlagPosColorTex;
  static const struct {
    unsigned flag;
    unsigned location;
  } kAttribs[] = {{kVertexAttribFlagPosition, kVertexAttribPosition},
                  {kVertexAttribFlagColor, kVertexAttribColor},
                  {kVertexAttribFlagTexCoords, kVertexAttribTexCoords}};
  for (const auto& a : kAttribs) {
    bool want = (flags & a.flag) != 0;
    bool have = (attribs_ & a.flag) != 0;
    // Going from all three flags to position and texture coordinates makes a single call,
    // disabling location 1. While the state is unknown, all three locations are set.
    if (attribsKnown_ && want == have) continue;
    if (want)
      glEnableVertexAttribArray(a.location);
    else
      glDisableVertexAttribArray(a.location);
  }
  attribs_ = flags;
  attribsKnown_ = true;
}

void GLStateCache::reset(bool applyToGL) {
  program_ = 0;
  outsideDrawer_ = false;
  programKnown_ = false;
  blendKnown_ = false;
  texturesKnown_ = false;
  for (unsigned& t : textures_) t = 0;
  activeUnit_ = -1;
  attribs_ = 0;
  attribsKnown_ = false;
  if (!applyToGL) return;
  // Called directly, because useProgram(0) would flush quads and mark an outside drawer.
  glUseProgram(0);
  programKnown_ = true;
  blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Counts down so that unit 0 is the active one at the end. The textures were marked unknown
  // above, so all eight binds of 0 reach GL.
  for (int unit = kMaxTextureUnits - 1; unit >= 0; --unit) bindTexture2DN(unit, 0);
  enableVertexAttribs(kVertexAttribFlagNone);
}

}  // namespace engine
