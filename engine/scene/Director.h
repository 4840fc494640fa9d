// The director: the scene stack, the frame loop, the design resolution and the projection.
// Main thread only.
#pragma once

#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"

namespace engine {

class ActionManager;
class FrameRenderer;
class Scene;
class Scheduler;

// How the design resolution maps onto the frame. The numbers are the ones scripts and the
// start-up code pass.
enum class ResolutionPolicy : int {
  // One scale, the smaller of frame/design on each axis; the design area is shown whole.
  SHOW_ALL = 2,
  // Scale = frame height / design height on both axes; the design width becomes
  // ceil(frame width / scale).
  FIXED_HEIGHT = 3,
  // Scale = frame width / design width on both axes; the design height becomes
  // ceil(frame height / scale).
  FIXED_WIDTH = 4,
};

enum class Projection : int { PROJECTION_2D = 0 };

class Director {
 public:
  static Director* getInstance();
  // Ends the running scenes (onExitTransitionDidStart, onExit, cleanup), drops the stack, the
  // scheduler and the action manager, drains the autorelease pool; the next getInstance() makes
  // a fresh director. For tests and process teardown.
  static void destroyInstance();

  // --- scenes -----------------------------------------------------------------------------
  // Each takes effect at the start of the next mainLoop(). The director retains its scenes.
  // The first scene; use replaceScene afterwards.
  void runWithScene(Scene* scene);
  // Replaces the top of the stack: the old scene exits and is cleaned up before the new one
  // enters.
  void replaceScene(Scene* scene);
  // Puts the scene over the current one, which exits but keeps its actions and callbacks
  // (paused) and stays on the stack.
  void pushScene(Scene* scene);
  // Removes the top scene (exit + cleanup) and re-enters the one below; popping the last scene
  // ends the director.
  void popScene();
  // Drops every scene pushed over the bottom one of the stack (each loses its actions and
  // callbacks); the bottom one runs again from the next frame. Nothing happens with one scene.
  void popToRootScene();
  // At the next frame: exits and cleans up every scene, then stops running frames.
  void end();
  bool isEnded() const { return ended_; }
  // The scene now shown (null before the first frame or after end).
  Scene* getRunningScene() const { return runningScene_; }
  unsigned getSceneCount() const { return static_cast<unsigned>(stack_.size()); }

  // --- the frame loop --------------------------------------------------------------------
  // One frame: applies a pending scene change, runs the scheduler with dt (unless paused; the
  // action manager runs inside it), visits the running scene through the frame renderer, then
  // drains the autorelease pool. Does nothing after end() or while the animation is stopped.
  void mainLoop(float dt);
  // While paused, scheduled callbacks and actions do not run; scenes still change and draw.
  void pause();
  void resume();
  bool isPaused() const { return paused_; }
  // Stops / restarts running frames (the host's background state).
  void stopAnimation() { animating_ = false; }
  void startAnimation() { animating_ = true; }
  bool isAnimating() const { return animating_; }
  // Seconds between frames the host should aim for (default 1/60).
  void setAnimationInterval(double seconds);
  double getAnimationInterval() const { return animationInterval_; }
  unsigned long long getTotalFrames() const { return totalFrames_; }

  // --- view -------------------------------------------------------------------------------
  // The window size in pixels (what the GL surface has).
  void setFrameSize(float width, float height);
  const Size& getFrameSize() const { return frameSize_; }
  // Sets the design size and policy and recomputes the scales, the rounded design size and
  // the projection. Until called, the design size is the frame size with scale 1.
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  ResolutionPolicy getResolutionPolicy() const { return policy_; }
  // The design size as adjusted by the policy (what the game lays out against).
  const Size& getWinSize() const { return winSize_; }
  // The window size in pixels.
  Size getWinSizeInPixels() const { return frameSize_; }
  // The part of the design area that is visible: for the three policies the whole win size.
  Size getVisibleSize() const { return winSize_; }
  Point getVisibleOrigin() const { return Point(0, 0); }
  // Pixels per design unit.
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  // The design area in frame pixels (centred; may reach outside the frame).
  const Rect& getViewportRect() const { return viewport_; }
  void setProjection(Projection projection);
  Projection getProjection() const { return projection_; }
  // Orthographic over (0,0)-(win width, win height), z from -1024 to 1024.
  const Mat4& getProjectionMatrix() const { return projectionMatrix_; }
  // Window pixels (origin top left, y down) to design units (origin bottom left, y up).
  Point convertToGL(const Point& framePoint) const;

  // The renderer (not owned). Null: drawing is skipped. A renderer that is destroyed while set
  // is detached by its destructor.
  void setFrameRenderer(FrameRenderer* renderer);
  // Clears the renderer of the live director if it is `renderer` (does not create a director).
  static void detachFrameRenderer(FrameRenderer* renderer);
  FrameRenderer* getFrameRenderer() const { return renderer_; }

  Scheduler* getScheduler() const { return scheduler_; }
  ActionManager* getActionManager() const { return actionManager_; }

 private:
  Director();
  ~Director();
  void applyPendingScene();
  void purge();
  void updateView();

  Scheduler* scheduler_ = nullptr;          // owned (one reference)
  ActionManager* actionManager_ = nullptr;  // owned (one reference)
  FrameRenderer* renderer_ = nullptr;

  std::vector<Scene*> stack_;      // retained; back() is the top
  Scene* runningScene_ = nullptr;  // the scene that has entered; retained
  Scene* nextScene_ = nullptr;     // not retained (held by stack_)
  Scene* uncovered_ = nullptr;     // the bottom scene popToRootScene bared, until it shows
  bool purgePending_ = false;
  bool ended_ = false;

  bool paused_ = false;
  bool animating_ = true;
  double animationInterval_ = 1.0 / 60;
  unsigned long long totalFrames_ = 0;

  Size frameSize_;
  Size designSize_;  // as requested
  Size winSize_;     // as adjusted by the policy
  ResolutionPolicy policy_ = ResolutionPolicy::SHOW_ALL;
  bool designSet_ = false;
  float scaleX_ = 1, scaleY_ = 1;
  Rect viewport_;
  Projection projection_ = Projection::PROJECTION_2D;
  Mat4 projectionMatrix_;
};

}  // namespace engine
