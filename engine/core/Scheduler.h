// Runs timed callbacks on targets every frame: selectors with an interval and per-frame updates
// ordered by priority. Main thread, except resumeTarget(), which any thread may call.
#pragma once

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Selectors.h"

namespace engine {

class Scheduler : public Ref {
 public:
  // Priority of the action manager's update: before every other update.
  static constexpr int kPrioritySystem = INT_MIN;
  // Priority that Node::scheduleUpdate() uses.
  static constexpr int kPriorityDefault = 0;

  // The thread that constructs the scheduler is its main thread.
  Scheduler();

  // Calls (target->*selector)(elapsed) every `interval` seconds (0: every frame, with the
  // frame's dt). `paused` applies only when the target has nothing scheduled yet; otherwise the
  // target keeps its current paused state. Scheduling the same selector on the same target again
  // only changes its interval. The target is retained until it is unscheduled.
  void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);
  // Removes one selector; safe from inside any callback, the running one included (it is not
  // called again, and its target stays alive until the current dispatch ends).
  void unschedule(SEL_SCHEDULE selector, Ref* target);
  bool isScheduled(SEL_SCHEDULE selector, Ref* target) const;

  // Calls `callback(dt)` once per frame for `target`; lower priorities run first, equal ones in
  // the order they were scheduled. One update per target: scheduling again replaces the callback
  // and priority. Retains the target until unscheduleUpdate / unscheduleAllForTarget.
  void scheduleUpdate(Ref* target, int priority, bool paused, std::function<void(float)> callback);
  void unscheduleUpdate(Ref* target);

  // A callback without a target object (used by the script engine for script functions).
  // Returns an id > 0, never reused. Runs after the per-frame updates, like selectors.
  unsigned scheduleFunction(std::function<void(float)> callback, float interval, bool paused);
  void unscheduleFunction(unsigned id);

  // Removes every selector and the update of the target.
  void unscheduleAllForTarget(Ref* target);
  // Removes everything, the system-priority updates included (director teardown).
  void unscheduleAll();

  // Pausing stops every selector and the update of a target that has something scheduled; a
  // target with nothing scheduled is ignored. Main thread only.
  void pauseTarget(Ref* target);
  // Safe from any thread. On the main thread it takes effect at once; from another thread it is
  // queued and applied at the start of the next update() (and by isTargetPaused on the main
  // thread), and it wins over a pause made on the main thread in between, so a wake-up of a
  // dispatcher is never lost. Only clears the paused mark of a target already scheduled.
  void resumeTarget(Ref* target);
  // Main thread only (it applies the resumes queued by other threads first).
  bool isTargetPaused(Ref* target);

  // Runs one frame: updates by priority, then selectors and functions in the order they were
  // scheduled. Callbacks added during the frame first run in the next frame.
  void update(float dt);

  // Scales every dt handed to callbacks (1 = real time).
  void setTimeScale(float scale) { timeScale_ = scale; }
  float getTimeScale() const { return timeScale_; }

 private:
  ~Scheduler() override;
  // Shared so a dispatch keeps a running callback alive (it may replace or remove itself) by
  // copying a pointer, not the callable and its captures.
  using SharedCallback = std::shared_ptr<const std::function<void(float)>>;

  struct Timer {
    Ref* target = nullptr;  // retained; null for functions
    SEL_SCHEDULE selector = nullptr;
    SharedCallback function;
    unsigned functionId = 0;
    float interval = 0;
    double elapsed = 0;
    bool paused = false;  // functions only; targets use TargetState
    bool removed = false;
  };
  struct UpdateEntry {
    Ref* target = nullptr;  // retained
    int priority = 0;
    unsigned long long order = 0;
    SharedCallback callback;
    bool removed = false;
  };
  struct TargetState {
    bool paused = false;
    int users = 0;  // timers + update entry held for this target
  };

  void addTargetUse(Ref* target, bool paused);
  void dropTargetUse(Ref* target);
  void removeTimer(const std::shared_ptr<Timer>& timer);
  void removeUpdate(const std::shared_ptr<UpdateEntry>& entry);
  void applyPendingResumes();
  void purgeRemoved();
  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

  std::thread::id mainThread_;
  std::vector<std::shared_ptr<UpdateEntry>> updates_;  // sorted by (priority, order)
  std::vector<std::shared_ptr<Timer>> timers_;         // in scheduling order
  std::unordered_map<Ref*, TargetState> targets_;
  std::vector<Ref*> deferredReleases_;  // targets unscheduled during a dispatch
  // Reused by update() for its snapshots (capacity kept between frames).
  std::vector<std::shared_ptr<UpdateEntry>> updateSnapshot_;
  std::vector<std::shared_ptr<Timer>> timerSnapshot_;
  unsigned long long nextOrder_ = 1;
  unsigned nextFunctionId_ = 1;
  int dispatchDepth_ = 0;
  float timeScale_ = 1.0f;

  // Guards pendingResumes_ only; taken by resumeTarget from any thread and by the main thread
  // when it applies them. Never held while a callback runs.
  std::mutex pendingMutex_;
  std::vector<Ref*> pendingResumes_;
  std::vector<Ref*> resumesInHand_;  // main thread only: the resumes being applied
  std::atomic<bool> hasPendingResumes_{false};
};

}  // namespace engine
