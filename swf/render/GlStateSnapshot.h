// The GL state the renderer changes, read before a display and put back after it, so that an
// engine that caches GL state finds what it left.
#pragma once

namespace swf {
namespace render {

class GlStateSnapshot {
 public:
  // Reads the program, array buffer, framebuffer, viewport, active texture unit and the 2D
  // bindings of units 0 and 1, blend enable, function and equation, depth, cull and stencil
  // enables, colour and stencil write masks and which of vertex attribute arrays 0..7 are enabled.
  // Leaves texture unit 0 active.
  void capture();
  // Puts every one of them back.
  void restore() const;
  // Whether attribute array `index` (0..7) was enabled at the capture.
  bool attribEnabled(int index) const;
  int attribCount() const { return maxAttribs_; }

 private:
  static constexpr int kAttribs = 8;
  int program_ = 0, arrayBuffer_ = 0, activeTexture_ = 0, texture2d_ = 0, texture2dUnit1_ = 0;
  int framebuffer_ = 0, viewport_[4] = {0, 0, 0, 0};
  unsigned char blend_ = 0, depth_ = 0, cull_ = 0, stencil_ = 0;
  int blendSrcRgb_ = 1, blendDstRgb_ = 0, blendSrcAlpha_ = 1, blendDstAlpha_ = 0;
  int blendEquationRgb_ = 0x8006, blendEquationAlpha_ = 0x8006;  // GL_FUNC_ADD
  unsigned char colorMask_[4] = {1, 1, 1, 1};
  int stencilMask_ = 0xFF;
  int attribEnabled_[kAttribs] = {};
  int maxAttribs_ = kAttribs;
};

}  // namespace render
}  // namespace swf
