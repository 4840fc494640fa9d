// The GL view on the graphics layer: its context, the frame-sized render target, the frame
// steps and pixel reads.
#include "engine/render/GLView.h"

#include <cstring>
#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/GpuContext.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/graphics/GpuState.h"
#include "engine/graphics/RenderTarget.h"
#include "engine/render/Image.h"
#include "engine/render/MatrixStack.h"
#include "engine/render/ShaderProgram.h"
#include "engine/render/TextureCache.h"

namespace engine {

using graphics::GpuState;

namespace {

// Draws frames into an off-screen target of the frame's size and presents it to the window when
// there is one. create builds the context, then the target; after that each frame runs beginFrame,
// the scene's drawing and endFrame, and readPixels reads the same target. The caller owns the
// view, while g_current is a plain pointer to the one live view, which the destructor clears.
GLView* g_current = nullptr;

bool sizeAccepted(int width, int height) {
  return width > 0 && height > 0 && width <= graphics::RenderTarget::kMaxSide &&
         height <= graphics::RenderTarget::kMaxSide;
}

// One unit is one pixel, with the origin at the lower left: for a width of 800, x = 400 lands in
// the middle of the frame.
Mat4 pixelProjection(int width, int height) {
  return Mat4::orthographic(0, static_cast<float>(width), 0, static_cast<float>(height), -1024,
                            1024);
}

}  // namespace

GLView* GLView::current() { return g_current; }

GLView::GLView() = default;

std::unique_ptr<GLView> GLView::create(const Options& options) {
  if (g_current) {
    log("GLView: a view already exists; one GL context per process");
    return nullptr;
  }
  std::unique_ptr<GLView> view(new GLView());
  // A failed init destroys the half-built view here; g_current is set only afterwards, so create
  // can be tried again.
  if (!view->init(options)) return nullptr;
  g_current = view.get();
  return view;
}

bool GLView::init(const Options& options) {
  width_ = options.width;
  height_ = options.height;
  if (!sizeAccepted(width_, height_)) {
    log("GLView: frame size %dx%d refused", width_, height_);
    return false;
  }
  graphics::GpuContext::Options co;
  co.window = options.window;
  co.windowWidth = width_;
  co.windowHeight = height_;
  co.title = options.title;
  co.headlessPlatform = options.headlessPlatform;
  co.owner = "GLView";
  context_ = graphics::GpuContext::create(co);
  if (!context_) return false;
  MatrixStack::instance().reset();
  // Depth + stencil for drawers that mask (the SWF player).
  frame_ = graphics::RenderTarget::create(width_, height_, true, "GLView");
  if (!frame_) return false;
  frame_->bind();
  graphics::clearTarget(clear_);
  projection_ = pixelProjection(width_, height_);
  log("GLView: %dx%d %s, OpenGL ES through EGL (%s): %s", width_, height_,
      context_->isWindowed() ? "window" : "headless", context_->platformName().c_str(),
      graphics::rendererName());
  return true;
}

void GLView::releaseEngineObjects() {
  // Cached textures and the engine's own GL objects die with the context.
  TextureCache::getInstance()->releaseGLTextures();
  QuadRenderer::instance().releaseGL(true);
  ShaderProgram::resetBuiltins(true);
}

GLView::~GLView() {
  // Deleting GL objects needs their context to be current. When it can not be, or init never got
  // one, the other branch abandons the target before dropping it.
  if (context_ && context_->makeCurrent()) {
    releaseEngineObjects();
    frame_.reset();
  } else {
    QuadRenderer::instance().releaseGL(false);
    ShaderProgram::resetBuiltins(false);
    if (frame_) frame_->abandon();
    frame_.reset();
  }
  // The context goes after the target and the engine objects, because deleting those still needs
  // it.
  context_.reset();
  if (g_current == this) g_current = nullptr;
}

bool GLView::isWindowed() const { return context_ && context_->isWindowed(); }

size_t GLView::takeWindowInput(graphics::WindowInput* out, size_t max) {
  return context_ ? context_->windowInput().take(out, max) : 0;
}

const std::string& GLView::platformName() const {
  static const std::string none;
  return context_ ? context_->platformName() : none;
}

bool GLView::makeCurrent() { return context_ && context_->makeCurrent(); }

bool GLView::setFrameSize(int width, int height) {
  if (!sizeAccepted(width, height)) {
    log("GLView: frame size %dx%d refused", width, height);
    return false;
  }
  if (width == width_ && height == height_) return true;
  if (!makeCurrent()) return false;
  // Pending draws were meant for the old target, so they are issued before it is replaced.
  GpuState::instance().flushPending();
  // The new target stays in a local until it is known to exist: if creation fails, the old target
  // and size remain in use.
  auto next = graphics::RenderTarget::create(width, height, true, "GLView");
  if (!next) return false;
  frame_ = std::move(next);
  width_ = width;
  height_ = height;
  frame_->bind();
  graphics::clearTarget(clear_);
  context_->resizeWindow(width, height);
  // Once onViewChanged has supplied a projection, resizing leaves it alone.
  if (!viewportSet_) projection_ = pixelProjection(width_, height_);
  return true;
}

void GLView::setClearColor(float r, float g, float b, float a) {
  clear_[0] = r;
  clear_[1] = g;
  clear_[2] = b;
  clear_[3] = a;
}

// Frame sizes are rounded by adding 0.5 before the cast, so 1279.6 becomes 1280. The projection is
// stored for coming frames and also loaded at once, so drawing before the next beginFrame uses it.
void GLView::onViewChanged(const Size& frameSize, const Rect& viewport, const Mat4& projection) {
  // A director without a frame size yet (0 x 0) keeps the view's own size.
  if (frameSize.width >= 1 && frameSize.height >= 1)
    setFrameSize(static_cast<int>(frameSize.width + 0.5f),
                 static_cast<int>(frameSize.height + 0.5f));
  viewport_ = viewport;
  viewportSet_ = true;
  projection_ = projection;
  MatrixStack::instance().load(projection_, MatrixStack::Kind::Projection);
}

void GLView::beginFrame() {
  if (!makeCurrent() || !frame_) return;
  frame_->bind();
  graphics::clearTarget(clear_);
  if (viewportSet_) {
    GpuState::instance().setViewport(graphics::IntRect{
        static_cast<int>(viewport_.origin.x), static_cast<int>(viewport_.origin.y),
        static_cast<int>(viewport_.size.width + 0.5f),
        static_cast<int>(viewport_.size.height + 0.5f)});
  }
  // The projection is loaded again and the model view reset for each frame, so what the last
  // frame's drawing loaded there does not carry over.
  MatrixStack& stack = MatrixStack::instance();
  stack.load(projection_, MatrixStack::Kind::Projection);
  stack.loadIdentity(MatrixStack::Kind::ModelView);
  QuadRenderer::instance().resetStats();
}

void GLView::endFrame() {
  if (!makeCurrent() || !frame_) return;
  GpuState::instance().flushPending();
  // Read after the flush, so that draws still pending can count; beginFrame resets the numbers for
  // the next frame.
  lastStats_ = QuadRenderer::instance().stats();
  if (context_->isWindowed()) {
    context_->present(*frame_);
    // Presenting may leave another target bound, so the frame is bound again for drawing between
    // frames.
    frame_->bind();
  }
}

bool GLView::readPixels(Image* out) {
  if (!out || !makeCurrent() || !frame_) {
    log("GLView: readPixels without a view or target image");
    return false;
  }
  if (!frame_->readPixels(pixels_)) return false;
  // width_ and height_ fit the pixel data because setFrameSize changes them together with the
  // target.
  return out->initWithRawData(pixels_.data(), width_, height_, true);
}

bool GLView::saveScreenshot(const std::string& path) {
  Image image;
  if (!readPixels(&image)) return false;
  return image.saveToPNG(path);
}

}  // namespace engine
