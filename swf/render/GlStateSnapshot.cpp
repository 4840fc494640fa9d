// Capture and restore of the GL state the SWF renderer touches.
#include "swf/render/GlStateSnapshot.h"

#include <GLES2/gl2.h>

#include <algorithm>

namespace swf {
namespace render {

// Copies GL state into members with queries, then writes the same values back with the matching
// setters, so drawing done in between does not disturb them. The capture has to come first, with
// the same GL context current for both. Restoring changes no member, so one capture can be put
// back more than once.
void GlStateSnapshot::capture() {
  glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
  glGetIntegerv(GL_VIEWPORT, viewport_);
  // Read before the unit switches below, which would overwrite it; the 2D binding query answers
  // only for the active unit.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2dUnit1_);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2d_);
  blend_ = glIsEnabled(GL_BLEND);
  depth_ = glIsEnabled(GL_DEPTH_TEST);
  cull_ = glIsEnabled(GL_CULL_FACE);
  stencil_ = glIsEnabled(GL_STENCIL_TEST);
  glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb_);
  glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb_);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha_);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha_);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb_);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha_);
  glGetBooleanv(GL_COLOR_WRITEMASK, colorMask_);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask_);
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs_);
  // Keeps the loops inside attribEnabled_: if GL reports 16 arrays, 8 are kept, and arrays 8 to 15
  // are neither read nor restored.
  maxAttribs_ = std::clamp(maxAttribs_, 0, kAttribs);
  for (int i = 0; i < maxAttribs_; ++i)
    glGetVertexAttribiv(GLuint(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled_[i]);
}

void GlStateSnapshot::restore() const {
  glUseProgram(GLuint(program_));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer_));
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer_));
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, GLuint(texture2dUnit1_));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, GLuint(texture2d_));
  // Must follow both binds, since each of them moved the active unit.
  glActiveTexture(GLenum(activeTexture_));
  blend_ ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  depth_ ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  cull_ ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
  stencil_ ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
  glBlendFuncSeparate(GLenum(blendSrcRgb_), GLenum(blendDstRgb_), GLenum(blendSrcAlpha_),
                      GLenum(blendDstAlpha_));
  glBlendEquationSeparate(GLenum(blendEquationRgb_), GLenum(blendEquationAlpha_));
  glColorMask(colorMask_[0], colorMask_[1], colorMask_[2], colorMask_[3]);
  glStencilMask(GLuint(stencilMask_));
  for (int i = 0; i < maxAttribs_; ++i) {
    // Both branches matter: an array switched on since the capture has to be switched off again.
    if (attribEnabled_[i])
      glEnableVertexAttribArray(GLuint(i));
    else
      glDisableVertexAttribArray(GLuint(i));
  }
}

bool GlStateSnapshot::attribEnabled(int index) const {
  // The range tests run first, so an index of -1 or 8 gives false without reading the array.
  return index >= 0 && index < maxAttribs_ && attribEnabled_[index] != 0;
}

}  // namespace render
}  // namespace swf
