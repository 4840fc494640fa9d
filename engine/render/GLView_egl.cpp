// EGL set-up of the GL view, the frame-sized framebuffer object and the present step.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/Log.h"
#include "engine/render/GLStateCache.h"
#include "engine/render/GLView.h"
#include "engine/render/GLWindow_x11.h"
#include "engine/render/Image.h"
#include "engine/render/MatrixStack.h"
#include "engine/render/ShaderProgram.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {

// Brings up an EGL display, context and surface for OpenGL ES 2.0 and renders into a framebuffer
// object of the frame's size. init() runs the set-up in strict order: optional X11 window,
// display, config, context, surface, make current, framebuffer. A frame goes from beginFrame(),
// which clears and loads matrices, through the shared QuadRenderer to endFrame(), which flushes it
// and copies it to the window if there is one. readPixels() reads the same framebuffer back. The
// destructor undoes the set-up while the context is still current, because the GL deletions need
// it.
GLView* g_current = nullptr;

// EGL displays stay initialised for the process: initialising one costs tens of milliseconds,
// and terminating it unloads the driver with its heap blocks still referenced only from the
// unloaded code (a leak checker then reports them). The headless one is kept here; an X11 one is
// returned again by eglGetPlatformDisplay for the kept X connection.
EGLDisplay g_headlessDisplay = EGL_NO_DISPLAY;
// Kept beside the display so that a later headless view, which skips the platform search, still
// reports how that display was reached.
std::string g_headlessPlatform;

// Matches whole words in a space-separated list. A hit inside a longer name, such as
// "EGL_EXT_platform_device" within "EGL_EXT_platform_device_x", is rejected because the next
// character is '_', and the search goes on behind it. A null list counts as having no extensions.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

EGLDisplay displayOf(void* d) { return static_cast<EGLDisplay>(d); }

}  // namespace

GLView* GLView::current() { return g_current; }

std::unique_ptr<GLView> GLView::create(const Options& options) {
  if (g_current) {
    log("GLView: a view already exists; one GL context per process");
    return nullptr;
  }
  // The view is owned from the start, so when init() fails half-way the destructor releases
  // whatever had been stored in the members by then.
  std::unique_ptr<GLView> view(new GLView());
  if (!view->init(options)) return nullptr;
  // Registered after init() has succeeded, so current() does not hand out a view whose set-up
  // failed.
  g_current = view.get();
  return view;
}

// Finds and initialises a display, filling display_ and platform_. A window accepts nothing but
// X11 and returns false otherwise; headless tries surfaceless, then the first EGL device, then the
// default display. Each later choice is tried only while no display handle has been obtained.
bool GLView::initDisplay(bool window) {
  if (!window && g_headlessDisplay != EGL_NO_DISPLAY) {
    display_ = g_headlessDisplay;
    platform_ = g_headlessPlatform;
    return true;
  }
  // Querying with EGL_NO_DISPLAY gives the client extensions, which tell what platforms can be
  // asked for before a display exists. It may return null, which hasExtension() accepts.
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  EGLDisplay d = EGL_NO_DISPLAY;
  if (window) {
    // A window needs the X11 platform; failing that the caller falls back to headless.
    d = xDisplay_ ? eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, xDisplay_, nullptr)
                  : EGL_NO_DISPLAY;
    platform_ = "x11";
    if (d == EGL_NO_DISPLAY) {
      log("GLView: no EGL display on X11");
      return false;
    }
  }
  if (d == EGL_NO_DISPLAY && hasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
    d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    platform_ = "surfaceless";
  }
  if (d == EGL_NO_DISPLAY && hasExtension(clientExt, "EGL_EXT_platform_device")) {
    // This is an extension function, so its address has to be fetched at run time; a null address
    // skips the device platform.
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLDeviceEXT devices[4];
    EGLint count = 0;
    if (queryDevices && queryDevices(4, devices, &count) && count > 0) {
      d = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      platform_ = "device";
    }
  }
  if (d == EGL_NO_DISPLAY) {
    // A plain eglGetDisplay picks its platform from the environment; without a display server
    // only the surfaceless one works.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // The final 0 given to setenv leaves an EGL_PLATFORM that is already in the environment
    // unchanged, so a user's choice wins.
    d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    platform_ = "default";
  }
  if (d == EGL_NO_DISPLAY) {
    log("GLView: no EGL display");
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) {
    log("GLView: eglInitialize failed (0x%04X) on the %s platform", eglGetError(),
        platform_.c_str());
    return false;
  }
  // Stored after eglInitialize has succeeded: a non-null display_ tells the destructor that there
  // is EGL state to take down.
  display_ = d;
  if (!window) {
    g_headlessDisplay = d;
    g_headlessPlatform = platform_;
  }
  return true;
}

bool GLView::init(const Options& options) {
  width_ = options.width;
  height_ = options.height;
  // Rejects impossible sizes before any window or context is made. The driver's own limit may be
  // lower and is checked in createFramebuffer(), once a context can be queried.
  if (width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384) {
    log("GLView: frame size %dx%d refused", width_, height_);
    return false;
  }
  if (options.window) xDisplay_ = x11::connection();
  bool window = xDisplay_ && x11::openWindow(xDisplay_, width_, height_, options.title, &window_);
  if (!initDisplay(window)) {
    if (!window) return false;
    // The X server's EGL may be unusable; fall back to headless.
    log("GLView: EGL on X11 failed; staying headless");
    x11::closeWindow(xDisplay_, window_);
    window_ = 0;
    window = false;
    if (!initDisplay(false)) return false;
  }
  EGLDisplay d = displayOf(display_);
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    log("GLView: OpenGL ES API not available");
    return false;
  }
  // The config must match the kind of surface made below: a window surface, or a pbuffer when
  // headless.
  const EGLint surfaceType = window ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
  EGLint attribs[] = {EGL_RENDERABLE_TYPE,
                      EGL_OPENGL_ES2_BIT,
                      EGL_SURFACE_TYPE,
                      surfaceType,
                      EGL_RED_SIZE,
                      8,
                      EGL_GREEN_SIZE,
                      8,
                      EGL_BLUE_SIZE,
                      8,
                      EGL_ALPHA_SIZE,
                      8,
                      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig can succeed with no match, hence the separate test of count.
  if (!eglChooseConfig(d, attribs, &config, 1, &count) || count < 1) {
    if (window) {
      log("GLView: no window-capable EGL config");
      return false;
    }
    // Surfaceless contexts need no surface type at all.
    attribs[3] = 0;
    // Index 3 holds the value for EGL_SURFACE_TYPE; a mask of 0 drops that requirement, so the
    // second attempt accepts configs without pbuffer support.
    if (!eglChooseConfig(d, attribs, &config, 1, &count) || count < 1) {
      log("GLView: no EGL config for OpenGL ES 2.0 RGBA8");
      return false;
    }
  }
  config_ = config;
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext ctx = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    log("GLView: eglCreateContext failed (0x%04X)", eglGetError());
    return false;
  }
  // Stored at once, so that a failure in a later step still lets the destructor destroy the
  // context.
  context_ = ctx;
  EGLSurface surface = EGL_NO_SURFACE;
  if (window) {
    surface = eglCreateWindowSurface(d, config, static_cast<EGLNativeWindowType>(window_), nullptr);
  } else {
    // One pixel is enough, because drawing goes to the framebuffer object and the pbuffer merely
    // gives the context a surface to be current with.
    EGLint surfaceAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLint type = 0;
    eglGetConfigAttrib(d, config, EGL_SURFACE_TYPE, &type);
    // After the relaxed config search the config may lack pbuffer support. The surface then stays
    // EGL_NO_SURFACE and the context is made current without one.
    if (type & EGL_PBUFFER_BIT) surface = eglCreatePbufferSurface(d, config, surfaceAttribs);
  }
  if (window && surface == EGL_NO_SURFACE) {
    log("GLView: eglCreateWindowSurface failed (0x%04X)", eglGetError());
    return false;
  }
  surface_ = surface;
  if (!eglMakeCurrent(d, surface, surface, ctx)) {
    log("GLView: eglMakeCurrent failed (0x%04X)", eglGetError());
    return false;
  }
  // An interval of 0 keeps eglSwapBuffers from waiting for the display's refresh, so the frame
  // rate is left to the caller.
  if (window) eglSwapInterval(d, 0);
  // These resets come after the new context is current and before createFramebuffer(), whose
  // texture binds already go through the state cache.
  GLStateCache::nextContextGeneration();
  GLStateCache::instance().reset(true);
  MatrixStack::instance().reset();
  if (!createFramebuffer()) return false;
  // One unit is one pixel with the origin at the lower left: for a 640 x 1110 frame x runs from 0
  // to 640 and y from 0 to 1110. It holds until onViewChanged() supplies another projection.
  projection_ = Mat4::orthographic(0, static_cast<float>(width_), 0, static_cast<float>(height_),
                                   -1024, 1024);
  log("GLView: %dx%d %s, OpenGL ES through EGL (%s): %s", width_, height_,
      window ? "window" : "headless", platform_.c_str(),
      reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  return true;
}

GLView::~GLView() {
  if (display_) {
    EGLDisplay d = displayOf(display_);
    if (context_) {
      // GL deletions act on the current context, so this one is made current before any engine
      // object is released.
      eglMakeCurrent(d, static_cast<EGLSurface>(surface_), static_cast<EGLSurface>(surface_),
                     static_cast<EGLContext>(context_));
      // Cached textures and the engine's own GL objects die with the context.
      TextureCache::getInstance()->releaseGLTextures();
      QuadRenderer::instance().releaseGL(true);
      ShaderProgram::resetBuiltins(true);
      destroyFramebuffer();
    }
    // EGL puts off destroying a context or surface that is still current, so both are unbound
    // first.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(d, static_cast<EGLSurface>(surface_));
    if (context_) eglDestroyContext(d, static_cast<EGLContext>(context_));
    // Displays are not terminated (see g_headlessDisplay); an X11 one is found again through
    // its kept connection.
    eglReleaseThread();
  } else {
    QuadRenderer::instance().releaseGL(false);
    ShaderProgram::resetBuiltins(false);
  }
  GLStateCache::instance().reset(false);
  GLStateCache::nextContextGeneration();
  // Comes after the EGL surface has been destroyed, since that surface draws to this window.
  x11::closeWindow(xDisplay_, window_);
  if (g_current == this) g_current = nullptr;
}

bool GLView::makeCurrent() {
  if (!display_ || !context_) return false;
  EGLSurface s = static_cast<EGLSurface>(surface_);
  // Skips the switch when the context is already current, so the drawing and reading methods can
  // call this on entry at little cost.
  if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) return true;
  if (!eglMakeCurrent(displayOf(display_), s, s, static_cast<EGLContext>(context_))) {
    log("GLView: eglMakeCurrent failed (0x%04X)", eglGetError());
    return false;
  }
  return true;
}

// Builds the render target from width_ and height_, which must be set beforehand, and needs a
// current context. On an incomplete framebuffer it deletes what it made and returns false; on
// success the new framebuffer is left bound.
bool GLView::createFramebuffer() {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  if (width_ > maxSize || height_ > maxSize) {
    log("GLView: frame %dx%d exceeds the GL limit %d", width_, height_, maxSize);
    return false;
  }
  // The colour part is a texture, not a renderbuffer, so that presentToWindow() can sample it.
  glGenTextures(1, &colorTexture_);
  GLStateCache::instance().bindTexture2D(colorTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // GL's default minifying filter expects mipmaps, and without them the texture would be
  // incomplete. Nearest suits a copy that maps one texel to one pixel.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // OpenGL ES 2.0 requires edge clamping for textures whose sides are not powers of two, such as
  // 640 x 1110.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLStateCache::instance().bindTexture2D(0);
  // Depth + stencil for drawers that mask (the SWF player); packed when the driver has it.
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  bool packed = hasExtension(ext, "GL_OES_packed_depth_stencil");
  glGenRenderbuffers(1, &depthStencil_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, packed ? GL_DEPTH24_STENCIL8_OES : GL_STENCIL_INDEX8,
                        width_, height_);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
  // With the packed format one renderbuffer serves both attachments. Without it the buffer holds
  // stencil alone and the frame has no depth.
  if (packed)
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log("GLView: framebuffer incomplete (0x%04X)", status);
    destroyFramebuffer();
    return false;
  }
  // New texture storage has undefined contents, so it is cleared here; a readPixels() before the
  // first frame then returns the clear colour.
  glViewport(0, 0, width_, height_);
  glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

// Needs the owning context to be current. The names are set to 0 at the end, which makes a second
// call harmless and lets presentToWindow() create its buffer again when needed.
void GLView::destroyFramebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (depthStencil_) glDeleteRenderbuffers(1, &depthStencil_);
  if (colorTexture_) {
    // GL may give a deleted texture's name to a new texture, so the state cache has to drop it
    // before the deletion.
    GLStateCache::instance().forgetTexture(colorTexture_);
    glDeleteTextures(1, &colorTexture_);
  }
  if (blitBuffer_) glDeleteBuffers(1, &blitBuffer_);
  fbo_ = depthStencil_ = colorTexture_ = blitBuffer_ = 0;
}

bool GLView::setFrameSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    log("GLView: frame size %dx%d refused", width, height);
    return false;
  }
  // An unchanged size keeps the framebuffer and its picture; past this point the old contents are
  // lost.
  if (width == width_ && height == height_) return true;
  if (!makeCurrent()) return false;
  // Quads still queued belong to the old framebuffer, so they are drawn before it goes.
  QuadRenderer::instance().flush();
  int oldW = width_, oldH = height_;
  destroyFramebuffer();
  width_ = width;
  height_ = height;
  if (!createFramebuffer()) {
    // createFramebuffer() reads the members, so the old size has to be back in place before the
    // old-sized framebuffer is rebuilt.
    width_ = oldW;
    height_ = oldH;
    createFramebuffer();
    return false;
  }
  if (window_) x11::resizeWindow(xDisplay_, window_, width, height);
  // Once onViewChanged() has supplied a projection, a resize leaves it alone.
  if (!viewportSet_)
    projection_ = Mat4::orthographic(0, static_cast<float>(width_), 0, static_cast<float>(height_),
                                     -1024, 1024);
  return true;
}

// Stores the colour without touching GL; it shows at the next beginFrame() or framebuffer rebuild.
void GLView::setClearColor(float r, float g, float b, float a) {
  clear_[0] = r;
  clear_[1] = g;
  clear_[2] = b;
  clear_[3] = a;
}

void GLView::onViewChanged(const Size& frameSize, const Rect& viewport, const Mat4& projection) {
  // A director without a frame size yet (0 x 0) keeps the view's own size.
  if (frameSize.width >= 1 && frameSize.height >= 1)
    setFrameSize(static_cast<int>(frameSize.width + 0.5f),
                 static_cast<int>(frameSize.height + 0.5f));
  // Set after the resize, so that the projection passed in replaces the default one setFrameSize()
  // may just have computed. Frame sizes are rounded to the nearest pixel: 639.6 becomes 640.
  viewport_ = viewport;
  viewportSet_ = true;
  projection_ = projection;
  MatrixStack::instance().load(projection_, MatrixStack::Kind::Projection);
}

void GLView::beginFrame() {
  if (!makeCurrent()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  // A scissor box left on by an earlier drawer would limit glClear to its rectangle.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (viewportSet_) {
    // Narrows drawing to the Director's viewport after the whole frame, borders included, has been
    // cleared. The origin is cut to whole pixels while the size is rounded, so a width of 639.5
    // gives 640.
    glViewport(static_cast<GLint>(viewport_.origin.x), static_cast<GLint>(viewport_.origin.y),
               static_cast<GLsizei>(viewport_.size.width + 0.5f),
               static_cast<GLsizei>(viewport_.size.height + 0.5f));
  }
  glDisable(GL_DEPTH_TEST);
  MatrixStack& stack = MatrixStack::instance();
  stack.load(projection_, MatrixStack::Kind::Projection);
  stack.loadIdentity(MatrixStack::Kind::ModelView);
  // Counting starts over here, so the figures endFrame() copies cover a single frame.
  QuadRenderer::instance().resetStats();
}

void GLView::endFrame() {
  if (!makeCurrent()) return;
  // The flush has to come before the statistics are read and the frame is copied; otherwise the
  // last batch would be missing from both.
  QuadRenderer::instance().flush();
  lastStats_ = QuadRenderer::instance().stats();
  if (window_) {
    presentToWindow();
    eglSwapBuffers(displayOf(display_), static_cast<EGLSurface>(surface_));
    x11::pumpEvents(xDisplay_);
  }
}

void GLView::presentToWindow() {
  // The frame lives in the framebuffer object (so readPixels always sees it); copy it to the
  // window with one textured quad.
  ShaderProgram* program = ShaderProgram::builtin(ShaderProgram::Builtin::PositionTextureColor);
  if (!program) return;
  // Framebuffer 0 is the window's own surface.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width_, height_);
  // With an identity matrix the positions are clip coordinates, so -1 to 1 spans the window. The
  // corners run lower left, lower right, upper left, upper right, as a triangle strip needs, and
  // texture row 0 lands at the bottom, so no flip is needed.
  const QuadVertex quad[4] = {{-1, -1, 255, 255, 255, 255, 0, 0},
                              {1, -1, 255, 255, 255, 255, 1, 0},
                              {-1, 1, 255, 255, 255, 255, 0, 1},
                              {1, 1, 255, 255, 255, 255, 1, 1}};
  if (!blitBuffer_) glGenBuffers(1, &blitBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, blitBuffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  GLStateCache& gl = GLStateCache::instance();
  program->use();
  const Mat4 identity;
  program->setMVPMatrix(identity.m);
  // Overwrites the window's pixels, so the alpha stored in the frame has no effect on the copy.
  gl.blendFunc(GL_ONE, GL_ZERO);
  gl.bindTexture2D(colorTexture_);
  gl.enableVertexAttribs(kVertexAttribFlagPosColorTex);
  // GL attribute pointers refer to the buffer bound when they are set, so the layout is set while
  // blitBuffer_ is still bound.
  setQuadVertexLayout();
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Leaves the frame's framebuffer bound again, so that later drawing does not land in the window.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

bool GLView::readPixels(Image* out) {
  if (!out || !makeCurrent() || !fbo_) {
    log("GLView: readPixels without a view or target image");
    return false;
  }
  // Draws what is still queued, so a call in the middle of a frame sees the quads submitted so
  // far.
  QuadRenderer::instance().flush();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // Four bytes per pixel without row padding: 640 x 1110 takes 2,841,600 bytes.
  std::vector<unsigned char> pixels(static_cast<size_t>(width_) * height_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    log("GLView: glReadPixels failed (0x%04X)", err);
    return false;
  }
  // GL rows run bottom to top; images run top to bottom.
  const size_t stride = static_cast<size_t>(width_) * 4;
  std::vector<unsigned char> flipped(pixels.size());
  // With a height of 1110, output row 0 comes from GL row 1109 and output row 1109 from GL row 0.
  for (int y = 0; y < height_; ++y)
    std::memcpy(&flipped[static_cast<size_t>(y) * stride],
                &pixels[static_cast<size_t>(height_ - 1 - y) * stride], stride);
  // The image copies the pixels and applies its own size limits, so this can still fail for a
  // frame that GL accepted.
  return out->initWithRawData(flipped.data(), width_, height_, true);
}

bool GLView::saveScreenshot(const std::string& path) {
  Image image;
  if (!readPixels(&image)) return false;
  return image.saveToPNG(path);
}

}  // namespace engine
