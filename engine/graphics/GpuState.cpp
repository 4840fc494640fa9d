// GL state cache: each setter reaches GL only when the remembered state differs.
#include "engine/graphics/GpuState.h"

#include <GLES2/gl2.h>

#include "engine/base/Log.h"
#include "engine/graphics/GlEnums.h"

namespace engine {
namespace graphics {

namespace {
// Remembers the GL state last set and skips calls that would repeat it. A value is trusted only
// while its known flag or bit is set; forgetting clears the flag, which forces the next setter
// through to GL. Drawers call claim() before setting state, so another drawer's held-back batch is
// issued first. On a context switch, GpuContext flushes the old batch, calls reset() and then
// stores the new generation here, outside the cache object.
unsigned g_contextGeneration = 0;
}  // namespace

unsigned GpuState::contextGeneration() { return g_contextGeneration; }
void GpuState::setContextGeneration(unsigned generation) { g_contextGeneration = generation; }

GpuState& GpuState::instance() {
  static GpuState state;
  return state;
}

// Claiming again as the holder costs one comparison and returns false. It also returns true when
// nobody held the state before, though there is then nothing to flush.
bool GpuState::claim(GpuDrawer* drawer) {
  if (holder_ == drawer) return false;
  GpuDrawer* previous = holder_;
  // The new holder is set first: a flush that draws claims nothing more.
  holder_ = drawer;
  if (previous) previous->flushPending();
  ++counters_.drawerSwitches;
  return true;
}

void GpuState::flushPending() {
  if (holder_) holder_->flushPending();
}

// Must run before the drawer is destroyed, or the next claim() or flushPending() would call into a
// dead object.
void GpuState::forgetDrawer(GpuDrawer* drawer) {
  if (holder_ == drawer) holder_ = nullptr;
}

// The flag is tested along with the value because 0 is also the starting value: the first
// useProgram(0) still has to reach GL.
void GpuState::useProgram(unsigned program) {
  if (programKnown_ && program == program_) return;
  glUseProgram(program);
  program_ = program;
  programKnown_ = true;
  ++counters_.programBinds;
}

void GpuState::forgetProgram(unsigned program) {
  // Only the flag is dropped, so currentProgram() goes on returning the old name until the next
  // useProgram().
  if (program_ == program) programKnown_ = false;
}

void GpuState::setBlend(const BlendFunc& b) {
  if (blendKnown_ && b == blend_) return;
  // The factors are not sent while blending is off; the next blend that needs them differs from
  // blend_ and sends them.
  if (b.disablesBlending()) {
    glDisable(GL_BLEND);
  } else {
    // GL_BLEND is switched on only when coming from a disabled or unknown state, while the factors
    // go out on each change.
    if (!blendKnown_ || blend_.disablesBlending()) glEnable(GL_BLEND);
    glBlendFuncSeparate(gl::of(b.src), gl::of(b.dst), gl::of(b.srcAlpha), gl::of(b.dstAlpha));
    // Disabling blending leaves GL's equations as they were, so they are remembered apart.
    if (!equationKnown_ || b.equation != equation_ || b.alphaEquation != alphaEquation_) {
      glBlendEquationSeparate(gl::of(b.equation), gl::of(b.alphaEquation));
      equation_ = b.equation;
      alphaEquation_ = b.alphaEquation;
      equationKnown_ = true;
    }
  }
  blend_ = b;
  blendKnown_ = true;
  ++counters_.blendChanges;
}

void GpuState::bindTexture(int unit, unsigned texture) {
  if (unit < 0 || unit >= kMaxTextureUnits) {
    log("graphics: texture unit %d out of range", unit);
    return;
  }
  const unsigned bit = 1u << unit;
  if ((textureKnown_ & bit) && textures_[unit] == texture) return;
  // The active unit moves only when a bind is really needed, so after a skipped bind it may still
  // be another unit.
  if (activeUnit_ != unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<unsigned>(unit));
    activeUnit_ = unit;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  textures_[unit] = texture;
  textureKnown_ |= bit;
  ++counters_.textureBinds;
}

void GpuState::bindTextureToEdit(unsigned texture) {
  bindTexture(0, texture);
  // If texture 5 is already on unit 0 and the last bind was on unit 3, the bind above is skipped
  // and unit 3 is still active; an upload would then change the wrong texture.
  if (activeUnit_ == 0) return;
  glActiveTexture(GL_TEXTURE0);
  activeUnit_ = 0;
}

void GpuState::forgetTexture(unsigned texture) {
  // A texture can be bound on several units at once, so all of them are checked.
  for (int unit = 0; unit < kMaxTextureUnits; ++unit)
    if (textures_[unit] == texture) textureKnown_ &= ~(1u << unit);
}

// Returns 0 for an out-of-range unit and for one whose binding is unknown, as well as for one with
// no texture.
unsigned GpuState::boundTexture(int unit) const {
  if (unit < 0 || unit >= kMaxTextureUnits || !(textureKnown_ & (1u << unit))) return 0;
  return textures_[unit];
}

void GpuState::bindArrayBuffer(unsigned buffer) {
  if (arrayKnown_ && buffer == arrayBuffer_) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  arrayBuffer_ = buffer;
  arrayKnown_ = true;
  ++counters_.bufferBinds;
}

void GpuState::bindElementBuffer(unsigned buffer) {
  if (elementKnown_ && buffer == elementBuffer_) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  elementBuffer_ = buffer;
  elementKnown_ = true;
  ++counters_.bufferBinds;
}

// One name may be bound to both targets, so both are checked.
void GpuState::forgetBuffer(unsigned buffer) {
  if (arrayBuffer_ == buffer) arrayKnown_ = false;
  if (elementBuffer_ == buffer) elementKnown_ = false;
}

void GpuState::enableVertexAttribs(unsigned mask) {
  // With 8 attributes this is 255; mask bits from 8 up are dropped.
  constexpr unsigned kAll = (1u << kMaxVertexAttribs) - 1;
  mask &= kAll;
  if (attribsKnown_ == kAll && mask == attribs_) return;
  for (unsigned i = 0; i < kMaxVertexAttribs; ++i) {
    const unsigned bit = 1u << i;
    const bool want = (mask & bit) != 0;
    // Going from mask 3 to mask 6 turns attribute 0 off and attribute 2 on and leaves 1 alone: two
    // GL calls, each counted.
    if ((attribsKnown_ & bit) && want == ((attribs_ & bit) != 0)) continue;
    if (want)
      glEnableVertexAttribArray(i);
    else
      glDisableVertexAttribArray(i);
    ++counters_.otherChanges;
  }
  attribs_ = mask;
  attribsKnown_ = kAll;
}

void GpuState::setStencilEnabled(bool enabled) {
  if (stencilKnown_ && stencil_.enabled == enabled) return;
  StencilState next = stencil_;
  next.enabled = enabled;
  // stencilKnown_ stays false here, so repeated calls keep reaching GL until a full setStencil().
  if (!stencilKnown_) {
    enabled ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    ++counters_.otherChanges;
    // The other fields stay unknown: set them all on the next setStencil.
    stencil_.enabled = enabled;
    return;
  }
  setStencil(next);
}

// Compares the fields in the groups that GL sets together, so a change of reference alone costs
// one glStencilFunc. The values are sent even when the test is disabled, which keeps stencil_
// equal to GL. Because o refers to stencil_, the new state is stored only after the comparisons.
void GpuState::setStencil(const StencilState& s) {
  const StencilState& o = stencil_;
  const bool known = stencilKnown_;
  if (!known || s.enabled != o.enabled) {
    s.enabled ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    ++counters_.otherChanges;
  }
  if (!known || s.test != o.test || s.reference != o.reference || s.readMask != o.readMask) {
    glStencilFunc(gl::of(s.test), s.reference, s.readMask);
    ++counters_.otherChanges;
  }
  if (!known || s.writeMask != o.writeMask) {
    glStencilMask(s.writeMask);
    ++counters_.otherChanges;
  }
  if (!known || s.onStencilFail != o.onStencilFail || s.onDepthFail != o.onDepthFail ||
      s.onPass != o.onPass) {
    glStencilOp(gl::of(s.onStencilFail), gl::of(s.onDepthFail), gl::of(s.onPass));
    ++counters_.otherChanges;
  }
  stencil_ = s;
  stencilKnown_ = true;
}

void GpuState::setColorWrite(bool r, bool g, bool b, bool a) {
  if (colorWriteKnown_ && colorWrite_[0] == r && colorWrite_[1] == g && colorWrite_[2] == b &&
      colorWrite_[3] == a)
    return;
  glColorMask(r, g, b, a);
  colorWrite_[0] = r;
  colorWrite_[1] = g;
  colorWrite_[2] = b;
  colorWrite_[3] = a;
  colorWriteKnown_ = true;
  ++counters_.otherChanges;
}

void GpuState::setScissor(bool enabled, const IntRect& box) {
  // The switch and the box are tracked apart: on with a box, off, then on with the same box sends
  // glScissor only once.
  if (!scissorKnown_ || enabled != scissorEnabled_) {
    enabled ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    scissorEnabled_ = enabled;
    scissorKnown_ = true;
    ++counters_.otherChanges;
  }
  // A disabled scissor keeps its box in GL; the box is set only when it is used.
  if (enabled && (!scissorBoxKnown_ || box != scissor_)) {
    glScissor(box.x, box.y, box.width, box.height);
    scissor_ = box;
    scissorBoxKnown_ = true;
    ++counters_.otherChanges;
  }
}

void GpuState::setViewport(const IntRect& v) {
  if (viewportKnown_ && v == viewport_) return;
  glViewport(v.x, v.y, v.width, v.height);
  viewport_ = v;
  viewportKnown_ = true;
  ++counters_.otherChanges;
}

namespace {
int g_maxVertexUniformVectors = 128;
}  // namespace

int GpuState::maxVertexUniformVectors() { return g_maxVertexUniformVectors; }

void GpuState::setMaxVertexUniformVectors(int vectors) {
  // Smaller values are ignored, so a query that leaves its result at 0 keeps the figure already
  // held. The value is shared by all contexts, and the latest accepted one wins.
  if (vectors >= 128) g_maxVertexUniformVectors = vectors;
}

void GpuState::setDepthTest(bool enabled) {
  if (depthKnown_ && enabled == depthTest_) return;
  if (enabled) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Turning the test off leaves the mask alone: GL writes no depth from draws while the test is
    // disabled, yet clears still work.
    glDepthMask(GL_TRUE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  depthTest_ = enabled;
  depthKnown_ = true;
  ++counters_.otherChanges;
}

void GpuState::bindFramebuffer(unsigned framebuffer, int width, int height, bool hasStencil,
                               bool hasDepth) {
  // Stored before the early return because the same framebuffer can come back with another size,
  // such as framebuffer 0 for frames of different dimensions.
  targetStencil_ = hasStencil;
  targetDepth_ = hasDepth;
  targetWidth_ = width;
  targetHeight_ = height;
  if (framebufferKnown_ && framebuffer == framebuffer_) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebuffer_ = framebuffer;
  framebufferKnown_ = true;
  ++counters_.otherChanges;
}

void GpuState::invalidate() {
  programKnown_ = false;
  blendKnown_ = false;
  textureKnown_ = 0;
  // -1 equals no unit, so the next bind that reaches GL selects its unit first.
  activeUnit_ = -1;
  arrayKnown_ = elementKnown_ = false;
  attribsKnown_ = 0;
  stencilKnown_ = false;
  colorWriteKnown_ = false;
  scissorKnown_ = scissorBoxKnown_ = false;
  equationKnown_ = false;
  viewportKnown_ = false;
  framebufferKnown_ = false;
  depthKnown_ = false;
}

void GpuState::reset(bool applyToGL) {
  // Comes first so that the setters below see nothing as known and each one reaches GL.
  invalidate();
  // Dropped without a flush, so a caller that wants the held-back draws must call flushPending()
  // beforehand, as makeCurrent() does on a switch.
  holder_ = nullptr;
  program_ = 0;
  for (unsigned& t : textures_) t = 0;
  arrayBuffer_ = elementBuffer_ = 0;
  attribs_ = 0;
  stencil_ = StencilState{};
  framebuffer_ = 0;
  targetStencil_ = false;
  targetDepth_ = false;
  depthTest_ = false;
  targetWidth_ = targetHeight_ = 0;
  if (!applyToGL) return;
  useProgram(0);
  setBlend(BlendFunc::alphaOver());
  // Counts down so that unit 0 is bound last and stays the active one.
  for (int unit = kMaxTextureUnits - 1; unit >= 0; --unit) bindTexture(unit, 0);
  bindArrayBuffer(0);
  bindElementBuffer(0);
  enableVertexAttribs(0);
  setStencil(StencilState{});
  setColorWrite(true);
  setScissor(false);
  setDepthTest(false);
  // setDepthTest(false) does not touch the depth mask, so it is opened here. Viewport and
  // framebuffer are not applied; being unknown, they reach GL when next set.
  glDepthMask(GL_TRUE);
  // Nothing above the layer turns this on; it is off once and stays off.
  glDisable(GL_CULL_FACE);
}

}  // namespace graphics
}  // namespace engine
