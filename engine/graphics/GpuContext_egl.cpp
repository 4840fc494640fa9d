// EGL display, config, context and surface set-up, context switches and the window present.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>
#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/GpuContext.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/RenderTarget.h"
#include "engine/graphics/ShaderCompiler.h"
#include "engine/graphics/X11Window.h"

namespace engine {
namespace graphics {
namespace {

// Brings up an EGL display, config, context and surface for each GpuContext, switches between
// contexts and copies finished frames to an X11 window. create() runs init(), which picks a
// display, then a config and context, then makes the context current, since the GL query at its
// end needs one. File-level state ties the contexts together: the current one, the ids handed out,
// the living ones and the headless displays kept for reuse. Each context remembers the one it
// displaced, and its destructor hands control back to it. A switch also flushes and resets the
// shared GpuState cache.
GpuContext* g_current = nullptr;
// Incremented before use, so the first context gets id 1 and 0 stays free to mean that none is
// current.
unsigned g_lastGeneration = 0;
// Addresses of the contexts not yet destroyed, entered by create() before init() and taken out by
// the destructor.
std::vector<GpuContext*> g_alive;

// EGL displays stay initialised for the process: initialising one costs tens of milliseconds,
// and terminating it unloads the driver with its heap blocks still referenced only from the
// unloaded code (a leak checker then reports them). The headless one is kept here, per platform
// asked for; an X11 one is returned again by eglGetPlatformDisplay for the kept X connection.
struct KeptDisplay {
  // The search key is the string that was asked for, "" included, not the platform that was found.
  std::string asked;
  EGLDisplay display;
  // What the search settled on, for example "surfaceless" for an asked "".
  std::string platform;
};
std::vector<KeptDisplay> g_headless;

// Matches whole words of a space-separated list: a hit inside a longer name is passed over and the
// search goes on behind it. A null list counts as empty, which is what EGL returns when it has no
// client extensions to report. The name must not be empty, because the search advances by its
// length.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

EGLDisplay eglDisplay(void* d) { return static_cast<EGLDisplay>(d); }
EGLSurface eglSurface(void* s) { return static_cast<EGLSurface>(s); }
EGLContext eglContext(void* c) { return static_cast<EGLContext>(c); }

// Compares addresses only and never follows c, so it may be asked about a context that is already
// destroyed.
bool alive(GpuContext* c) {
  for (GpuContext* a : g_alive)
    if (a == c) return true;
  return false;
}

// v_uv has to match the varying that kWholeTargetVertexShader writes, or the program in present()
// does not link.
const char* kBlitFragment = R"(
precision mediump float;
varying mediump vec2 v_uv;
uniform sampler2D u_frame;
void main() { gl_FragColor = texture2D(u_frame, v_uv); }
)";

}  // namespace

GpuContext* GpuContext::current() { return g_current; }

std::unique_ptr<GpuContext> GpuContext::create(const Options& options) {
  std::unique_ptr<GpuContext> context(new GpuContext());
  // Recorded before init() makes the new context current, which overwrites g_current.
  context->previous_ = g_current;
  context->generation_ = ++g_lastGeneration;
  g_alive.push_back(context.get());
  // On failure the unique_ptr runs the destructor, which frees whatever init() got as far as
  // making and makes the previous context current again.
  if (!context->init(options)) return nullptr;
  return context;
}

// Finds and initialises a display, leaving display_ set only on success. The platforms are tried
// in turn, each one only while d is still EGL_NO_DISPLAY, so a window's X11 display skips the
// headless ones. platform_ may hold a name from a failed try, which a second call overwrites.
bool GpuContext::initDisplay(bool window) {
  const char* owner = options_.owner.c_str();
  const std::string& asked = options_.headlessPlatform;
  if (!window) {
    for (const KeptDisplay& k : g_headless)
      if (k.asked == asked) {
        display_ = k.display;
        platform_ = k.platform;
        return true;
      }
  }
  // Client extensions belong to no display, so they can be asked for before one exists.
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  EGLDisplay d = EGL_NO_DISPLAY;
  if (window) {
    // A window needs the X11 platform; failing that the caller falls back to headless.
    d = xDisplay_ ? eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, xDisplay_, nullptr)
                  : EGL_NO_DISPLAY;
    platform_ = "x11";
    if (d == EGL_NO_DISPLAY) {
      log("%s: no EGL display on X11", owner);
      return false;
    }
  }
  const bool any = asked.empty();
  if (d == EGL_NO_DISPLAY && (any || asked == "surfaceless") &&
      hasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
    d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    platform_ = "surfaceless";
  }
  if (d == EGL_NO_DISPLAY && (any || asked == "device") &&
      hasExtension(clientExt, "EGL_EXT_platform_device")) {
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    // Up to four devices are listed, but the first one is taken whatever the count.
    EGLDeviceEXT devices[4];
    EGLint count = 0;
    if (queryDevices && queryDevices(4, devices, &count) && count > 0) {
      d = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      platform_ = "device";
    }
  }
  if (d == EGL_NO_DISPLAY && (any || asked == "default")) {
    // The default display's platform comes from the environment the process was started with.
    d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    platform_ = "default";
  }
  if (d == EGL_NO_DISPLAY) {
    // With owner "graphics" and asked "device" this reads "graphics: no EGL display on the
    // platform device"; with nothing asked, both trailing parts are empty.
    log("%s: no EGL display%s%s", owner, any ? "" : " on the platform ", asked.c_str());
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) {
    log("%s: eglInitialize failed (0x%04X) on the %s platform", owner, eglGetError(),
        platform_.c_str());
    return false;
  }
  display_ = d;
  // Stored only after eglInitialize succeeded, so a display that failed is looked up afresh next
  // time.
  if (!window) g_headless.push_back(KeptDisplay{asked, d, platform_});
  return true;
}

bool GpuContext::chooseConfigAndContext(bool window) {
  const char* owner = options_.owner.c_str();
  EGLDisplay d = eglDisplay(display_);
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    log("%s: OpenGL ES API not available", owner);
    return false;
  }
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
  // eglChooseConfig can succeed with no match, so the count is tested as well.
  if (!eglChooseConfig(d, attribs, &config, 1, &count) || count < 1) {
    if (window) {
      log("%s: no window-capable EGL config", owner);
      return false;
    }
    // Surfaceless contexts need no surface type at all.
    attribs[3] = 0;
    // attribs[3] is the value paired with EGL_SURFACE_TYPE; as a bit mask, 0 demands nothing.
    if (!eglChooseConfig(d, attribs, &config, 1, &count) || count < 1) {
      log("%s: no EGL config for OpenGL ES 2.0 RGBA8", owner);
      return false;
    }
  }
  config_ = config;
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // No share context is given, so GL object names are valid in this context alone, the reason
  // contexts carry a generation.
  EGLContext ctx = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    log("%s: eglCreateContext failed (0x%04X)", owner, eglGetError());
    return false;
  }
  // Stored before the surface is made, so the destructor also destroys the context when surface
  // creation fails.
  context_ = ctx;
  EGLSurface surface = EGL_NO_SURFACE;
  if (window) {
    surface = eglCreateWindowSurface(d, config, static_cast<EGLNativeWindowType>(window_), nullptr);
    if (surface == EGL_NO_SURFACE) {
      log("%s: eglCreateWindowSurface failed (0x%04X)", owner, eglGetError());
      return false;
    }
  } else {
    EGLint surfaceAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLint type = 0;
    eglGetConfigAttrib(d, config, EGL_SURFACE_TYPE, &type);
    // Without pbuffer support the surface stays EGL_NO_SURFACE, and makeCurrent() then binds the
    // context with no surface.
    if (type & EGL_PBUFFER_BIT) surface = eglCreatePbufferSurface(d, config, surfaceAttribs);
  }
  surface_ = surface;
  return true;
}

bool GpuContext::init(const Options& options) {
  options_ = options;
  windowWidth_ = options.windowWidth;
  windowHeight_ = options.windowHeight;
  if (options.window) xDisplay_ = x11::connection();
  bool window =
      xDisplay_ && x11::openWindow(xDisplay_, windowWidth_, windowHeight_, options.title, &window_);
  if (!initDisplay(window)) {
    if (!window) return false;
    // The X server's EGL may be unusable; fall back to headless.
    log("%s: EGL on X11 failed; staying headless", options_.owner.c_str());
    // The window goes away before the headless retry, and window_ becomes 0 so that isWindowed()
    // and present() treat the context as headless.
    x11::closeWindow(xDisplay_, window_);
    window_ = 0;
    window = false;
    if (!initDisplay(false)) return false;
  }
  if (!chooseConfigAndContext(window)) return false;
  if (!makeCurrent()) return false;
  // The interval applies to the surface bound to the current context, so this has to follow
  // makeCurrent(). With 0, swaps do not wait for the display's refresh.
  if (window) eglSwapInterval(eglDisplay(display_), 0);
  GLint vectors = 0;
  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
  GpuState::instance().countReadBack();
  GpuState::setMaxVertexUniformVectors(vectors);
  return true;
}

GpuContext::~GpuContext() {
  for (size_t i = 0; i < g_alive.size(); ++i)
    if (g_alive[i] == this) {
      g_alive.erase(g_alive.begin() + static_cast<long>(i));
      break;
    }
  // Contexts that would return to this one are relinked past it. If A, B and C were created in
  // that order, destroying B makes C return to A.
  for (GpuContext* other : g_alive)
    if (other->previous_ == this) other->previous_ = previous_;
  if (display_) {
    EGLDisplay d = eglDisplay(display_);
    if (context_) {
      // GL deletes act on the current context, so this one must be current before its program and
      // buffer are released.
      makeCurrent();
      releaseBlit();
      // Held-back draws go out while their context exists; the reset below drops the holder
      // without flushing it.
      GpuState::instance().flushPending();
    }
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(d, eglSurface(surface_));
    if (context_) eglDestroyContext(d, eglContext(context_));
    // Displays are not terminated (see g_headless); an X11 one is found again through its kept
    // connection.
  }
  if (g_current == this) {
    // Cleared first, so that the previous context's makeCurrent() sees a switch and resets the
    // cache for itself.
    g_current = nullptr;
    GpuState::setContextGeneration(0);
    GpuState::instance().reset(false);
  }
  // Comes after eglDestroySurface, because the EGL surface was built on this window.
  x11::closeWindow(xDisplay_, window_);
  if (previous_ && alive(previous_)) {
    previous_->makeCurrent();
  } else if (!g_current) {
    eglReleaseThread();
  }
}

bool GpuContext::makeCurrent() {
  if (!display_ || !context_) return false;
  // Both tests matter: g_current can still name this context after EGL has released it, as when a
  // failed create() is cleaned up. The context is then bound again, but the cache is kept, since
  // it still describes this context.
  if (g_current == this && eglGetCurrentContext() == eglContext(context_)) return true;
  GpuState& state = GpuState::instance();
  // Draws held back belong to the context that is current now.
  if (g_current && g_current != this) state.flushPending();
  EGLSurface s = eglSurface(surface_);
  if (!eglMakeCurrent(eglDisplay(display_), s, s, eglContext(context_))) {
    log("%s: eglMakeCurrent failed (0x%04X)", options_.owner.c_str(), eglGetError());
    return false;
  }
  // The cache described the context that was current before (or none).
  if (g_current != this) state.reset(true);
  g_current = this;
  GpuState::setContextGeneration(generation_);
  return true;
}

void GpuContext::resizeWindow(int width, int height) {
  windowWidth_ = width;
  windowHeight_ = height;
  if (window_) x11::resizeWindow(xDisplay_, window_, width, height);
}

void GpuContext::releaseBlit() {
  deleteProgram(blitProgram_);
  deleteBuffer(blitBuffer_);
}

void GpuContext::present(const RenderTarget& frame) {
  if (!window_ || !makeCurrent()) return;
  GpuState& state = GpuState::instance();
  // Flushes a pending batch into the target it was meant for, before the window's framebuffer is
  // bound.
  state.claim(nullptr);
  // Built on the first present. If that fails, nothing is swapped and the next call tries again.
  if (!blitProgram_) {
    const AttribBinding attribs[] = {{0, "a_position"}};
    blitProgram_ = buildProgram(kWholeTargetVertexShader, kBlitFragment, attribs, "window present");
    if (!blitProgram_) return;
    setSamplerUnit(blitProgram_, uniformLocation(blitProgram_, "u_frame"), 0);
    // Clip-space corners in strip order: the first three make one triangle, the last three the
    // other, together covering the whole target.
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    blitBuffer_ = createBuffer();
    uploadArrayBuffer(blitBuffer_, quad, sizeof quad, BufferUsage::Static);
  }
  // The frame lives in a render target (so pixel reads always see it); one quad copies it.
  bindDefaultFramebuffer(frame.width(), frame.height());
  state.useProgram(blitProgram_);
  state.setBlend(BlendFunc::opaque());
  state.setStencilEnabled(false);
  state.setScissor(false);
  state.bindTexture(0, frame.colorTexture());
  state.bindArrayBuffer(blitBuffer_);
  state.enableVertexAttribs(1u << 0);
  // Stride 0 means tightly packed, 8 bytes per corner. The pointer is set on each present because
  // other drawers may have moved attribute 0.
  setVertexAttrib(0, 2, AttribType::Float, false, 0, 0);
  drawArrays(Primitive::TriangleStrip, 0, 4);
  eglSwapBuffers(eglDisplay(display_), eglSurface(surface_));
  x11::pumpEvents(xDisplay_, window_, &windowInput_);
}

}  // namespace graphics
}  // namespace engine
