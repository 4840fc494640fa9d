// Headless GLES2 through EGL's surfaceless platform (Mesa), drawing into a framebuffer object.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <png.h>

#include <cstring>

#include "swf/render/OffscreenGl.h"

namespace swf {
namespace render {

namespace {

// Tries the surfaceless platform first, then the default display; the result is EGL_NO_DISPLAY
// when neither is there, which the caller checks.
EGLDisplay openDisplay() {
  // EGL 1.5 and the EXT entry point both take the Mesa surfaceless platform; a plain
  // eglGetDisplay would need EGL_PLATFORM=surfaceless in the environment.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay d = EGL_NO_DISPLAY;
  if (getPlatformDisplay)
    d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // Covers both a missing entry point and one that exists but refuses the platform.
  if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  return d;
}

}  // namespace

// Builds display, config, context and framebuffer in that order, each step needing the one before.
// The handles go into gl as they are made, so that an early return lets the destructor free them.
std::unique_ptr<OffscreenGl> OffscreenGl::create(int width, int height, std::string& error) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
    error = "framebuffer size " + std::to_string(width) + "x" + std::to_string(height) +
            " out of range";
    return nullptr;
  }
  EGLDisplay display = openDisplay();
  // Initialising a display that is already initialised is allowed in EGL and changes nothing, so
  // one shared with other code in the process can be used here.
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    error = "no EGL display";
    return nullptr;
  }
  std::unique_ptr<OffscreenGl> gl(new OffscreenGl());
  gl->display_ = display;
  gl->width_ = width;
  gl->height_ = height;
  // The bound API decides which kind of context eglCreateContext makes; it is a setting of the
  // calling thread.
  eglBindAPI(EGL_OPENGL_ES_API);
  // EGL_SURFACE_TYPE defaults to window support when left out. The explicit 0 accepts configs
  // without any surface support, which is enough because drawing goes to a framebuffer object.
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches, so the count has to be tested as well.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
    const EGLint pbufferAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    if (!eglChooseConfig(display, pbufferAttribs, &config, 1, &count) || count < 1) {
      error = "no GLES2 EGL config";
      return nullptr;
    }
  }
  // Without this attribute EGL would make a version 1 context.
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    error = "GLES2 context creation failed";
    return nullptr;
  }
  gl->context_ = context;
  // Being current with no surfaces leaves no usable default framebuffer, so the framebuffer object
  // made below has to be bound before anything is drawn.
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error = "surfaceless make-current failed";
    return nullptr;
  }
  GLuint fbo = 0, color = 0, stencil = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &color);
  glGenRenderbuffers(1, &stencil);
  // Stored before the completeness check, so that the destructor deletes all three when it fails.
  gl->fbo_ = fbo;
  gl->color_ = color;
  gl->stencil_ = stencil;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  // Core GLES2 offers only 16-bit colour formats for renderbuffers; eight bits a channel come from
  // an extension.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glBindRenderbuffer(GL_RENDERBUFFER, stencil);
  // One packed buffer holds depth and stencil. GLES2 has no combined attachment point, so it is
  // attached to each of the two separately.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, stencil);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "framebuffer incomplete";
    return nullptr;
  }
  // A context first made current without a surface starts with an empty viewport, so it has to be
  // set here.
  glViewport(0, 0, width, height);
  return gl;
}

OffscreenGl::~OffscreenGl() {
  EGLDisplay display = display_;
  if (!display) return;
  if (context_) {
    // The deletes act on whichever context is current, so this one has to be current first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (color_) glDeleteRenderbuffers(1, &color_);
    if (stencil_) glDeleteRenderbuffers(1, &stencil_);
    // EGL puts off destroying a context while it is current, so it is released first. The thread
    // is left with no current context.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context_);
  }
  // The display stays initialised: other contexts of this process (the engine's GL view, a
  // second offscreen context) may share it, and EGL counts no references.
}

void OffscreenGl::makeCurrent() {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
}

void OffscreenGl::clear(float r, float g, float b, float a) {
  // glClear obeys the write masks: a channel or stencil bit masked off by earlier drawing would
  // keep its old value.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(r, g, b, a);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void OffscreenGl::readPixels(std::vector<uint8_t>& rgba) {
  const size_t row = size_t(width_) * 4;
  rgba.resize(row * size_t(height_));
  // Rows of four-byte pixels are always a multiple of 4 long, so this alignment adds no padding
  // and the buffer size above is exact.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<uint8_t> tmp(row);
  // GL returns the bottom row first, so rows are swapped end for end. With a height of 5, rows 0
  // and 4 then 1 and 3 change places, and row 2 stays.
  for (int y = 0; y < height_ / 2; ++y) {
    uint8_t* a = rgba.data() + size_t(y) * row;
    uint8_t* b = rgba.data() + size_t(height_ - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

void OffscreenGl::finish() { glFinish(); }

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string& error) {
  // A buffer longer than needed is accepted and its tail ignored. The sizes are widened to size_t
  // before multiplying, so the product is not computed in int.
  if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) {
    error = "no pixels to write";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  // The stride of 0 tells libpng that rows are packed without gaps, top row first, as readPixels
  // leaves them.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    error = std::string("cannot write PNG ") + path + ": " + image.message;
    return false;
  }
  return true;
}

bool readPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba,
             std::string& error) {
  png_image image;
  // libpng requires the structure to be zeroed, with the version set, before reading begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = std::string("cannot read PNG ") + path + ": " + image.message;
    return false;
  }
  // Set between the two read steps: the first has read the header, and the second converts
  // whatever the file holds to this format. PNG_IMAGE_SIZE depends on it too.
  image.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    error = std::string("cannot decode PNG ") + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  // Reached only after a full decode, so a failure leaves the caller's width and height as they
  // were, though rgba may already have been resized.
  width = int(image.width);
  height = int(image.height);
  return true;
}

}  // namespace render
}  // namespace swf
