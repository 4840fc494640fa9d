// The one GL state cache: every drawer (the engine's quads, the SWF player, the view's present
// step) sets GL state through it, so each setter touches GL only when the state differs and no
// drawer ever reads GL state back. Main (GL) thread only.
//
// Drawers that hold draws back in a batch implement GpuDrawer and call claim() before they
// touch GL: a different drawer's pending batch is flushed first, so draws keep their order.
#pragma once

#include <cstdint>

#include "engine/graphics/GraphicsTypes.h"

namespace engine {
namespace graphics {

class GpuDrawer {
 public:
  // Issues every draw held back so far.
  virtual void flushPending() = 0;

 protected:
  ~GpuDrawer() = default;
};

struct StencilState {
  bool enabled = false;
  StencilTest test = StencilTest::Always;
  int reference = 0;
  unsigned readMask = 0xFF;
  unsigned writeMask = 0xFF;
  StencilAction onStencilFail = StencilAction::Keep;
  StencilAction onDepthFail = StencilAction::Keep;
  StencilAction onPass = StencilAction::Keep;
};

class GpuState {
 public:
  static constexpr int kMaxTextureUnits = 8;
  static constexpr int kMaxVertexAttribs = 8;

  static GpuState& instance();

  // Makes `drawer` the holder of the GL state. When another drawer held it, that drawer's
  // pending draws are flushed first and true is returned: the caller's own memory of GL (which
  // buffer its attribute pointers name, say) is stale. Null claims for an unbatched drawer.
  bool claim(GpuDrawer* drawer);
  // Flushes the holder's pending draws (before reading pixels, ending a frame, ...).
  void flushPending();
  // A drawer that goes away stops being the holder.
  void forgetDrawer(GpuDrawer* drawer);

  void useProgram(unsigned program);
  // A deleted program (or buffer, texture) may have its name reused: forget it.
  void forgetProgram(unsigned program);
  void setBlend(const BlendFunc& blend);
  void bindTexture(int unit, unsigned texture);
  // Binds `texture` on unit 0 and makes that unit the active one, for the calls that act on the
  // active unit's texture (uploads, sampling parameters): a bind that the cache skips must not
  // leave them on another unit's texture.
  void bindTextureToEdit(unsigned texture);
  void forgetTexture(unsigned texture);
  void bindArrayBuffer(unsigned buffer);
  void bindElementBuffer(unsigned buffer);
  void forgetBuffer(unsigned buffer);
  // Enables exactly the vertex attribute arrays whose bits are set (bit i: attribute i).
  void enableVertexAttribs(unsigned mask);
  void setStencil(const StencilState& stencil);
  void setStencilEnabled(bool enabled);
  void setColorWrite(bool red, bool green, bool blue, bool alpha);
  void setColorWrite(bool all) { setColorWrite(all, all, all, all); }
  void setScissor(bool enabled, const IntRect& box = IntRect{});
  void setViewport(const IntRect& viewport);
  // The depth test, LESS with depth writes, on or off (off by default; depth writes stay on, so
  // a clear of the depth buffer always reaches it).
  void setDepthTest(bool enabled);
  // The framebuffer drawn into: 0 is the window (or the surfaceless default), others are
  // render targets. `hasStencil`, `hasDepth` and the size are remembered for drawers that ask.
  void bindFramebuffer(unsigned framebuffer, int width, int height, bool hasStencil,
                       bool hasDepth = false);

  unsigned currentProgram() const { return program_; }
  const BlendFunc& currentBlend() const { return blend_; }
  unsigned boundTexture(int unit) const;
  unsigned boundArrayBuffer() const { return arrayBuffer_; }
  unsigned enabledVertexAttribs() const { return attribs_; }
  const StencilState& currentStencil() const { return stencil_; }
  // Red, green, blue and alpha writes as last set.
  const bool* currentColorWrite() const { return colorWrite_; }
  const IntRect& currentViewport() const { return viewport_; }
  unsigned currentFramebuffer() const { return framebuffer_; }
  bool targetHasStencil() const { return targetStencil_; }
  bool targetHasDepth() const { return targetDepth_; }
  bool depthTestEnabled() const { return depthTest_; }
  int targetWidth() const { return targetWidth_; }
  int targetHeight() const { return targetHeight_; }

  // Puts GL in the layer's default state and remembers it: no program, alpha-over blending, no
  // texture, buffer or attribute, no stencil, scissor, depth test or face culling, colour and
  // depth writes on. Needs a current context when applyToGL is true; with false only the memory is
  // cleared (the context is gone), and everything is set again on first use.
  void reset(bool applyToGL = true);
  // Forgets everything without touching GL (code outside the layer, such as a test, changed GL
  // behind the cache): every setter reaches GL again on its next call.
  void invalidate();

  // GL_MAX_VERTEX_UNIFORM_VECTORS of the driver, read when a context is made (128, what GLES2
  // promises, before any).
  static int maxVertexUniformVectors();
  static void setMaxVertexUniformVectors(int vectors);

  // An id of the current GL context, new for every context made (0: none current). GL objects
  // made under another id belong to another context, perhaps one that is gone: their names must
  // not be deleted or used here.
  static unsigned contextGeneration();
  // Set by the context that becomes current (0 when none is).
  static void setContextGeneration(unsigned generation);

  // GL calls made through the cache since the last resetCounters (tests, benches).
  struct Counters {
    uint64_t programBinds = 0;
    uint64_t textureBinds = 0;
    uint64_t blendChanges = 0;
    uint64_t bufferBinds = 0;
    uint64_t otherChanges = 0;  // attributes, stencil, colour mask, scissor, viewport, target
    uint64_t drawerSwitches = 0;
    // GL state read back (glGet*, glIsEnabled) anywhere in the layer; only context and target
    // creation read any.
    uint64_t stateReadBacks = 0;
  };
  const Counters& counters() const { return counters_; }
  void resetCounters() { counters_ = Counters{}; }
  // Called by the layer's own code whenever it reads GL state back.
  void countReadBack() { ++counters_.stateReadBacks; }

 private:
  GpuState() = default;

  GpuDrawer* holder_ = nullptr;
  unsigned program_ = 0;
  bool programKnown_ = false;
  BlendFunc blend_;
  bool blendKnown_ = false;
  BlendEquation equation_ = BlendEquation::Add, alphaEquation_ = BlendEquation::Add;
  bool equationKnown_ = false;
  unsigned textures_[kMaxTextureUnits] = {};
  unsigned textureKnown_ = 0;  // bit per unit
  int activeUnit_ = -1;
  unsigned arrayBuffer_ = 0, elementBuffer_ = 0;
  bool arrayKnown_ = false, elementKnown_ = false;
  unsigned attribs_ = 0;
  unsigned attribsKnown_ = 0;  // bit per attribute
  StencilState stencil_;
  bool stencilKnown_ = false;
  bool colorWrite_[4] = {true, true, true, true};
  bool colorWriteKnown_ = false;
  bool scissorEnabled_ = false;
  IntRect scissor_;
  bool scissorKnown_ = false, scissorBoxKnown_ = false;
  IntRect viewport_;
  bool viewportKnown_ = false;
  unsigned framebuffer_ = 0;
  bool framebufferKnown_ = false;
  bool targetStencil_ = false;
  bool targetDepth_ = false;
  bool depthTest_ = false;
  bool depthKnown_ = false;
  int targetWidth_ = 0, targetHeight_ = 0;
  Counters counters_;
};

}  // namespace graphics
}  // namespace engine
