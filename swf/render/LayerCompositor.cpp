// Layer targets for grouped display objects and the blend of a layer onto the target below.
#include "swf/render/LayerCompositor.h"

#include <GLES2/gl2.h>

#include "engine/base/Log.h"
#include "swf/render/GlPrograms.h"

namespace swf {
namespace render {

namespace {

const char* kCompositeVertex = R"(
attribute vec2 a_position;
attribute vec2 a_unused;
varying highp vec2 v_uv;
void main() {
  gl_Position = vec4(a_position, 0.0, 1.0);
  v_uv = a_position * 0.5 + 0.5;
}
)";

// Both inputs are premultiplied. Separable modes follow the usual compositing of a source S
// (the layer) over a backdrop B: (1 - ab) S + (1 - as) B + as ab f(b, s) on straight colours;
// add and subtract work on the premultiplied colours; erase and alpha change the backdrop's
// alpha only. Mode numbers are the file's (PlaceObject3).
const char* kCompositeFragment = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying highp vec2 v_uv;
uniform sampler2D u_layer;
uniform sampler2D u_backdrop;
uniform int u_mode;
vec3 screen(vec3 b, vec3 s) { return b + s - b * s; }
vec3 hardLight(vec3 b, vec3 s) {
  return mix(b * 2.0 * s, screen(b, 2.0 * s - 1.0), step(0.5, s));
}
vec3 separable(vec3 b, vec3 s) {
  if (u_mode == 3) return b * s;
  if (u_mode == 4) return screen(b, s);
  if (u_mode == 5) return max(b, s);
  if (u_mode == 6) return min(b, s);
  if (u_mode == 7) return abs(b - s);
  if (u_mode == 13) return hardLight(s, b);
  if (u_mode == 14) return hardLight(b, s);
  return s;
}
void main() {
  vec4 S = texture2D(u_layer, v_uv);
  vec4 B = texture2D(u_backdrop, v_uv);
  float a = S.a + B.a - S.a * B.a;
  vec3 rgb;
  if (u_mode == 8) {
    rgb = min(B.rgb + S.rgb, 1.0);
  } else if (u_mode == 9) {
    rgb = max(B.rgb - S.rgb, 0.0);
  } else if (u_mode == 10) {
    rgb = (1.0 - S.a) * B.rgb + S.a * (B.a - B.rgb);
  } else if (u_mode == 11) {
    rgb = B.rgb * S.a;
    a = B.a * S.a;
  } else if (u_mode == 12) {
    rgb = B.rgb * (1.0 - S.a);
    a = B.a * (1.0 - S.a);
  } else if (u_mode >= 3 && u_mode <= 14) {
    vec3 s = S.a > 0.0 ? S.rgb / S.a : vec3(0.0);
    vec3 b = B.a > 0.0 ? B.rgb / B.a : vec3(0.0);
    rgb = (1.0 - B.a) * S.rgb + (1.0 - S.a) * B.rgb + S.a * B.a * separable(b, s);
  } else {
    rgb = S.rgb + (1.0 - S.a) * B.rgb;
  }
  gl_FragColor = vec4(rgb, a);
}
)";

void makeTexture(unsigned& texture, int width, int height) {
  if (!texture) glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

LayerCompositor::~LayerCompositor() = default;

unsigned LayerCompositor::boundFramebuffer() const {
  GLint fb = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  return unsigned(fb);
}

void LayerCompositor::beginDisplay() {
  depth_ = 0;
  baseFramebuffer_ = boundFramebuffer();
  glGetIntegerv(GL_VIEWPORT, viewport_);
  if (viewport_[2] < 1) viewport_[2] = 1;
  if (viewport_[3] < 1) viewport_[3] = 1;
}

void LayerCompositor::deleteTarget(Target& t) {
  if (t.framebuffer) glDeleteFramebuffers(1, &t.framebuffer);
  if (t.texture) glDeleteTextures(1, &t.texture);
  if (t.stencil) glDeleteRenderbuffers(1, &t.stencil);
  t = Target();
}

bool LayerCompositor::ready(Target& t, int width, int height) {
  if (t.framebuffer && t.width == width && t.height == height) return true;
  deleteTarget(t);
  makeTexture(t.texture, width, height);
  glGenFramebuffers(1, &t.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
  glGenRenderbuffers(1, &t.stencil);
  glBindRenderbuffer(GL_RENDERBUFFER, t.stencil);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.stencil);
  t.hasStencil = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!t.hasStencil) {
    // Masks inside the layer then draw unclipped; the layer itself still works.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &t.stencil);
    t.stencil = 0;
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    deleteTarget(t);
    return false;
  }
  t.width = width;
  t.height = height;
  return true;
}

bool LayerCompositor::layerHasStencil() const {
  return depth_ > 0 && targets_[size_t(depth_ - 1)].hasStencil;
}

bool LayerCompositor::push() {
  const int w = viewport_[2], h = viewport_[3];
  bool ok = depth_ < kMaxDepth && compositeProgram();
  if (ok) {
    if (targets_.size() <= size_t(depth_)) targets_.resize(size_t(depth_) + 1);
    ok = ready(targets_[size_t(depth_)], w, h);
  }
  if (!ok) {
    glBindFramebuffer(GL_FRAMEBUFFER,
                      depth_ == 0 ? baseFramebuffer_ : targets_[size_t(depth_ - 1)].framebuffer);
    if (!reported_)
      engine::log("swf render: no layer for a blended object (%s); drawn without one",
                  depth_ >= kMaxDepth ? "nested too deep" : "no framebuffer");
    reported_ = true;
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, targets_[size_t(depth_)].framebuffer);
  ++depth_;
  glViewport(0, 0, w, h);
  GLfloat clearColor[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  glStencilMask(0xFF);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
  return true;
}

void LayerCompositor::pop(BlendMode mode) {
  if (depth_ == 0) return;
  const Target& layer = targets_[size_t(depth_ - 1)];
  --depth_;
  const bool onBase = depth_ == 0;
  glBindFramebuffer(GL_FRAMEBUFFER,
                    onBase ? baseFramebuffer_ : targets_[size_t(depth_ - 1)].framebuffer);
  const int w = viewport_[2], h = viewport_[3];
  if (onBase)
    glViewport(viewport_[0], viewport_[1], w, h);
  else
    glViewport(0, 0, w, h);
  // The pixels below, for the blend in the shader.
  glActiveTexture(GL_TEXTURE1);
  if (!backdrop_ || backdropW_ != w || backdropH_ != h) {
    makeTexture(backdrop_, w, h);
    backdropW_ = w;
    backdropH_ = h;
  } else {
    glBindTexture(GL_TEXTURE_2D, backdrop_);
  }
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, onBase ? viewport_[0] : 0, onBase ? viewport_[1] : 0,
                      w, h);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, layer.texture);
  glUseProgram(program_);
  glUniform1i(uMode_, int(mode));
  glBindBuffer(GL_ARRAY_BUFFER, quad_);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glDisable(GL_BLEND);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glEnable(GL_BLEND);
}

bool LayerCompositor::compositeProgram() {
  if (programTried_) return program_ != 0;
  programTried_ = true;
  program_ = linkProgram(kCompositeVertex, kCompositeFragment, "a_unused", "layer blend program");
  if (!program_) return false;
  uLayer_ = glGetUniformLocation(program_, "u_layer");
  uBackdrop_ = glGetUniformLocation(program_, "u_backdrop");
  uMode_ = glGetUniformLocation(program_, "u_mode");
  GLint previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
  glUseProgram(program_);
  glUniform1i(uLayer_, 0);
  glUniform1i(uBackdrop_, 1);
  glUseProgram(GLuint(previous));
  const float quad[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  glGenBuffers(1, &quad_);
  GLint previousBuffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, quad_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousBuffer));
  return true;
}

void LayerCompositor::release(bool contextAlive) {
  if (contextAlive) {
    for (Target& t : targets_) deleteTarget(t);
    if (backdrop_) glDeleteTextures(1, &backdrop_);
    if (program_) glDeleteProgram(program_);
    if (quad_) glDeleteBuffers(1, &quad_);
  }
  targets_.clear();
  backdrop_ = 0;
  backdropW_ = backdropH_ = 0;
  program_ = quad_ = 0;
  programTried_ = false;
  depth_ = 0;
}

}  // namespace render
}  // namespace swf
