// Director: scene stack applied between frames, the frame loop, design resolution and projection.
#include "engine/scene/Director.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/core/Scheduler.h"
#include "engine/render/FrameRenderer.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Scene.h"
#include "engine/sound/SoundSystem.h"

namespace engine {

namespace {
Director* g_director = nullptr;

// The rounded-up side of the design size, from the exact quotient (frame * design / frame) in
// double: for whole-pixel frames a quotient that is a whole number comes out exact, so it is
// not pushed up to the next one by a rounded scale.
float ceilDesign(double value) { return static_cast<float>(std::ceil(value)); }

bool isStacked(const std::vector<Scene*>& stack, const Scene* scene) {
  return std::find(stack.begin(), stack.end(), scene) != stack.end();
}
}  // namespace

Director* Director::getInstance() {
  if (!g_director) g_director = new Director();
  return g_director;
}

void Director::destroyInstance() {
  if (!g_director) return;
  Director* director = g_director;
  director->purge();
  g_director = nullptr;
  delete director;
}

Director::Director() {
  FrameRenderer::destroyedHook = &Director::detachFrameRenderer;
  scheduler_ = new Scheduler();
  actionManager_ = new ActionManager();
  ActionManager* actions = actionManager_;
  scheduler_->scheduleUpdate(actionManager_, Scheduler::kPrioritySystem, false,
                             [actions](float dt) { actions->update(dt); });
  updateView();
}

Director::~Director() {
  scheduler_->unscheduleAll();
  actionManager_->release();
  scheduler_->release();
}

// --- scenes -------------------------------------------------------------------------------

void Director::runWithScene(Scene* scene) {
  ENGINE_ASSERT(scene != nullptr, "the scene should not be null");
  if (!scene) return;
  ENGINE_ASSERT(stack_.empty(), "runWithScene: a scene is already running; use replaceScene");
  if (!stack_.empty()) {
    replaceScene(scene);
    return;
  }
  pushScene(scene);
}

void Director::replaceScene(Scene* scene) {
  ENGINE_ASSERT(scene != nullptr, "the scene should not be null");
  if (!scene || ended_) return;
  if (stack_.empty()) {
    pushScene(scene);
    return;
  }
  scene->retain();
  Scene* replaced = stack_.back();
  stack_.back() = scene;
  // A running scene is cleaned up when it leaves (applyPendingScene); one uncovered by
  // popToRootScene but not shown again never leaves, so it drops its paused actions and
  // callbacks now.
  if (replaced == uncovered_ && replaced != runningScene_ && !isStacked(stack_, replaced)) {
    replaced->cleanup();
  }
  uncovered_ = nullptr;
  replaced->release();
  nextScene_ = scene;
}

void Director::pushScene(Scene* scene) {
  ENGINE_ASSERT(scene != nullptr, "the scene should not be null");
  if (!scene || ended_) return;
  scene->retain();
  stack_.push_back(scene);
  nextScene_ = scene;
  uncovered_ = nullptr;
}

void Director::popScene() {
  ENGINE_ASSERT(runningScene_ != nullptr || !stack_.empty(), "running scene should not be null");
  if (stack_.empty() || ended_) return;
  uncovered_ = nullptr;
  stack_.back()->release();
  stack_.pop_back();
  if (stack_.empty()) {
    nextScene_ = nullptr;
    end();
    return;
  }
  nextScene_ = stack_.back();
}

void Director::popToRootScene() {
  if (stack_.size() <= 1 || ended_) return;
  while (stack_.size() > 1) {
    Scene* dropped = stack_.back();
    stack_.pop_back();
    // The running one is cleaned up when the bottom scene takes over (applyPendingScene).
    if (dropped != runningScene_ && !isStacked(stack_, dropped)) dropped->cleanup();
    dropped->release();
  }
  nextScene_ = stack_.back();
  uncovered_ = nextScene_;
}

void Director::end() { purgePending_ = true; }

void Director::applyPendingScene() {
  Scene* next = nextScene_;
  nextScene_ = nullptr;
  uncovered_ = nullptr;
  if (!next || next == runningScene_) return;
  Scene* old = runningScene_;
  if (old) {
    old->onExitTransitionDidStart();
    old->onExit();
    // A scene still on the stack (covered by a push) keeps its actions and callbacks, paused;
    // one that was replaced or popped loses them.
    if (!isStacked(stack_, old)) old->cleanup();
  }
  next->retain();
  runningScene_ = next;
  next->onEnter();
  next->onEnterTransitionDidFinish();
  if (old) old->release();
}

void Director::purge() {
  purgePending_ = false;
  nextScene_ = nullptr;
  uncovered_ = nullptr;
  // Held until the stack is dropped, so that the running scene is told to clean up only once.
  Scene* running = runningScene_;
  runningScene_ = nullptr;
  if (running) {
    running->onExitTransitionDidStart();
    running->onExit();
    running->cleanup();
  }
  // Scenes pushed below the running one are still waiting with paused callbacks: clean them.
  std::vector<Scene*> stack;
  stack.swap(stack_);
  for (Scene* scene : stack) {
    if (scene != running) scene->cleanup();
    scene->release();
  }
  if (running) running->release();
  InputRouter::shared().reset();
  actionManager_->removeAllActions();
  // Everything but the action manager's own update goes.
  scheduler_->unscheduleAll();
  ActionManager* actions = actionManager_;
  scheduler_->scheduleUpdate(actionManager_, Scheduler::kPrioritySystem, false,
                             [actions](float dt) { actions->update(dt); });
  AutoreleasePool::instance().clear();
  ended_ = true;
}

// --- the frame loop -----------------------------------------------------------------------

void Director::mainLoop(float dt) {
  if (ended_) return;
  if (!(dt >= 0)) dt = 0;  // a clock step backwards (or NaN) must not run time backwards
  if (purgePending_) {
    purge();
    return;
  }
  if (!animating_) return;
  applyPendingScene();
  if (!paused_) scheduler_->update(dt);
  // After the updates, so the sounds they started and the stream blocks movies queued this
  // frame are mixed now.
  sound::SoundSystem::pump();
  if (renderer_) {
    renderer_->beginFrame();
    if (runningScene_) runningScene_->visit(Mat4::identity());
    renderer_->endFrame();
  }
  ++totalFrames_;
  AutoreleasePool::instance().clear();
}

void Director::pause() { paused_ = true; }
void Director::resume() { paused_ = false; }

void Director::setAnimationInterval(double seconds) {
  ENGINE_ASSERT(seconds > 0, "animation interval must be positive");
  if (seconds > 0) animationInterval_ = seconds;
}

// --- view ---------------------------------------------------------------------------------

void Director::setFrameSize(float width, float height) {
  frameSize_ = Size(width, height);
  updateView();
}

void Director::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  if (policy != ResolutionPolicy::SHOW_ALL && policy != ResolutionPolicy::FIXED_HEIGHT &&
      policy != ResolutionPolicy::FIXED_WIDTH) {
    log("Director: unknown resolution policy %d, using show all", static_cast<int>(policy));
    policy = ResolutionPolicy::SHOW_ALL;
  }
  ENGINE_ASSERT(width > 0 && height > 0, "design resolution must not be empty");
  if (!(width > 0 && height > 0)) return;
  designSize_ = Size(width, height);
  policy_ = policy;
  designSet_ = true;
  updateView();
}

void Director::updateView() {
  const double fw = frameSize_.width, fh = frameSize_.height;
  if (!designSet_) {
    winSize_ = frameSize_;
    scaleX_ = scaleY_ = 1;
  } else {
    const double dw = designSize_.width, dh = designSize_.height;
    winSize_ = designSize_;
    double scale = 0;
    switch (policy_) {
      case ResolutionPolicy::FIXED_HEIGHT:
        scale = fh / dh;
        // Widths come from the exact quotient fw * dh / fh, not from a rounded scale.
        if (fh > 0) winSize_.width = ceilDesign(fw * dh / fh);
        break;
      case ResolutionPolicy::FIXED_WIDTH:
        scale = fw / dw;
        if (fw > 0) winSize_.height = ceilDesign(fh * dw / fw);
        break;
      case ResolutionPolicy::SHOW_ALL:
        scale = std::min(fw / dw, fh / dh);
        break;
    }
    scaleX_ = scaleY_ = static_cast<float>(scale);
  }
  float vw = winSize_.width * scaleX_, vh = winSize_.height * scaleY_;
  viewport_ = Rect((frameSize_.width - vw) / 2, (frameSize_.height - vh) / 2, vw, vh);
  setProjection(projection_);
}

void Director::setProjection(Projection projection) {
  projection_ = projection;
  float w = winSize_.width > 0 ? winSize_.width : 1;
  float h = winSize_.height > 0 ? winSize_.height : 1;
  projectionMatrix_ = Mat4::orthographic(0, w, 0, h, -1024, 1024);
  if (renderer_) renderer_->onViewChanged(frameSize_, viewport_, projectionMatrix_);
}

Point Director::convertToGL(const Point& framePoint) const {
  if (scaleX_ <= 0 || scaleY_ <= 0) return Point(0, 0);
  float x = (framePoint.x - viewport_.origin.x) / scaleX_;
  float yFromTop = (framePoint.y - (frameSize_.height - viewport_.getMaxY())) / scaleY_;
  return Point(x, winSize_.height - yFromTop);
}

void Director::detachFrameRenderer(FrameRenderer* renderer) {
  if (g_director && g_director->renderer_ == renderer) g_director->renderer_ = nullptr;
}

void Director::setFrameRenderer(FrameRenderer* renderer) {
  renderer_ = renderer;
  if (renderer_) renderer_->onViewChanged(frameSize_, viewport_, projectionMatrix_);
}

}  // namespace engine
