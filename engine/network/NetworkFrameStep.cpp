// NetworkFrameStep: a scheduler selector that forwards each frame to a function.
#include "engine/network/NetworkFrameStep.h"

#include "engine/core/Scheduler.h"
#include "engine/network/HttpRequest.h"
#include "engine/scene/Director.h"

namespace engine {

NetworkFrameStep* NetworkFrameStep::create(std::function<void()> step) {
  return new NetworkFrameStep(std::move(step));
}

NetworkFrameStep::~NetworkFrameStep() {
  if (scheduler_) scheduler_->release();
}

void NetworkFrameStep::attach() {
  Scheduler* scheduler = Director::getInstance()->getScheduler();
  if (scheduler != scheduler_) {
    detach();
    scheduler_ = scheduler;
    if (scheduler_) scheduler_->retain();
  }
  if (scheduler_ && !scheduler_->isScheduled(schedule_selector(NetworkFrameStep::tick), this)) {
    scheduler_->schedule(schedule_selector(NetworkFrameStep::tick), this, 0, false);
  }
}

void NetworkFrameStep::detach() {
  if (!scheduler_) return;
  scheduler_->unschedule(schedule_selector(NetworkFrameStep::tick), this);
  scheduler_->release();
  scheduler_ = nullptr;
}

void NetworkFrameStep::tick(float) { step_(); }

void NetworkFrameStep::ensureScheduled() {
  // Lives until the process ends; the scheduler holds a second reference while scheduled.
  static NetworkFrameStep* shared = create([] { HttpRequest::dispatchFinished(); });
  shared->attach();
}

}  // namespace engine
