// Remembers the GL state the engine set last (program, blend function, texture per unit,
// enabled vertex attributes) so repeated draws skip redundant GL calls. Main (GL) thread only.
//
// Code that draws with its own GL programs (the SWF player) starts with
//   GLStateCache::instance().useProgram(0);  // or invalidateProgram()
//   GLStateCache::instance().enableVertexAttribs(kVertexAttribFlagPosColorTex);
// which flushes the engine's pending quads; the engine's next draw then sets all of its state
// again, whatever the outside code changed.
#pragma once

#include <cstdint>

namespace engine {

// Fixed attribute locations, bound before every program is linked.
enum VertexAttrib : unsigned {
  kVertexAttribPosition = 0,
  kVertexAttribColor = 1,
  kVertexAttribTexCoords = 2,
};

// Flags for enableVertexAttribs.
enum VertexAttribFlag : unsigned {
  kVertexAttribFlagNone = 0,
  kVertexAttribFlagPosition = 1u << 0,
  kVertexAttribFlagColor = 1u << 1,
  kVertexAttribFlagTexCoords = 1u << 2,
  kVertexAttribFlagPosColorTex =
      kVertexAttribFlagPosition | kVertexAttribFlagColor | kVertexAttribFlagTexCoords,
};

struct BlendFunc {
  unsigned src;
  unsigned dst;
  bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
  bool operator!=(const BlendFunc& o) const { return !(*this == o); }
};

class GLStateCache {
 public:
  static constexpr int kMaxTextureUnits = 8;

  static GLStateCache& instance();

  // Binds program unless it is current already. useProgram(0) tells the cache that someone else
  // will draw with their own program and GL state: pending engine draws are flushed first, and
  // the next engine program bind sets program, blending, textures and attributes again.
  void useProgram(unsigned program);
  // Forget the current program without touching GL (another drawer changed it behind us); like
  // useProgram(0), the next engine program bind sets all state again.
  void invalidateProgram();
  // Enables blending with this function (GL_ONE/GL_ZERO disables it).
  void blendFunc(unsigned src, unsigned dst);
  void bindTexture2D(unsigned texture) { bindTexture2DN(0, texture); }
  void bindTexture2DN(int unit, unsigned texture);
  // Called when a texture is deleted so a new one with the same name is bound again.
  void forgetTexture(unsigned texture);
  // Enables exactly the attributes in flags (VertexAttribFlag), disables the other two.
  void enableVertexAttribs(unsigned flags);

  unsigned currentProgram() const { return program_; }
  BlendFunc currentBlendFunc() const { return blend_; }
  unsigned boundTexture(int unit) const;
  unsigned enabledVertexAttribs() const { return attribs_; }

  // Forgets everything and puts GL in the engine's default state (blending on with
  // SRC_ALPHA/ONE_MINUS_SRC_ALPHA, no program, no texture, no attribute). Needs a current context
  // when applyToGL is true; with false only the memory is cleared (context gone).
  void reset(bool applyToGL = true);

  // Bumped each time a GL context is created or destroyed: GL objects made under another
  // generation belong to a context that is gone and must not be deleted.
  static unsigned contextGeneration();
  static void nextContextGeneration();

  // Counts of GL calls made through the cache since the last resetCounters (tests, bench).
  struct Counters {
    uint64_t programBinds = 0;
    uint64_t textureBinds = 0;
    uint64_t blendChanges = 0;
  };
  const Counters& counters() const { return counters_; }
  void resetCounters() { counters_ = Counters{}; }

 private:
  GLStateCache() = default;
  unsigned program_ = 0;
  bool programKnown_ = false;
  bool outsideDrawer_ = false;  // useProgram(0) since the last engine program bind
  BlendFunc blend_{1, 0};
  bool blendKnown_ = false;
  unsigned textures_[kMaxTextureUnits] = {};
  bool texturesKnown_ = false;
  int activeUnit_ = -1;
  unsigned attribs_ = 0;
  bool attribsKnown_ = false;
  Counters counters_;
};

}  // namespace engine
