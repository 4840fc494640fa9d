// A per-frame callback on the director's scheduler, through which network reports reach the
// main thread.
#pragma once

#include <functional>

#include "engine/base/Ref.h"

namespace engine {

class Scheduler;

class NetworkFrameStep : public Ref {
 public:
  // A new step holding one reference for the caller (not autoreleased); not yet scheduled.
  static NetworkFrameStep* create(std::function<void()> step);

  // Schedules the step every frame on the current director's scheduler, unless it already is
  // (a director made after destroyInstance() gets it again). Main thread only.
  void attach();
  // Removes the step from the scheduler it was attached to (which need not be the current
  // director's any more); never creates a director.
  void detach();

  // Attaches the shared step that delivers HttpRequest reports.
  static void ensureScheduled();

 private:
  explicit NetworkFrameStep(std::function<void()> step) : step_(std::move(step)) {}
  ~NetworkFrameStep() override;
  void tick(float dt);
  std::function<void()> step_;
  // The scheduler attached to, retained so that it cannot be replaced by another one at the
  // same address while we hold it.
  Scheduler* scheduler_ = nullptr;
};

}  // namespace engine
