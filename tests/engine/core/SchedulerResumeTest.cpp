// Resuming a scheduler target from a worker thread while the main thread runs frames: the
// pattern of a network dispatcher that pauses itself when its queue is empty and is woken by
// the worker that fills the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/core/Scheduler.h"

using engine::Scheduler;

namespace {

struct Dispatcher : engine::Ref {
  explicit Dispatcher(Scheduler* scheduler) : scheduler_(scheduler) {}
  // Worker side: queue an item, then wake the dispatcher.
  void push(int value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(value);
    }
    scheduler_->resumeTarget(this);
  }
  // Main side, once per frame while resumed: drain the queue, then sleep until woken.
  void dispatch(float) {
    std::deque<int> items;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items.swap(queue_);
    }
    for (int value : items) {
      EXPECT_EQ(value, expected_);
      ++expected_;
    }
    scheduler_->pauseTarget(this);
  }
  int received() const { return expected_; }

 private:
  Scheduler* scheduler_;
  std::mutex mutex_;  // guards queue_
  std::deque<int> queue_;
  int expected_ = 0;
};

TEST(SchedulerResume, AWakeUpFromAnotherThreadIsNeverLost) {
  auto* scheduler = new Scheduler();
  auto* dispatcher = new Dispatcher(scheduler);
  scheduler->schedule(schedule_selector(Dispatcher::dispatch), dispatcher, 0, true);

  constexpr int kItems = 5000;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    for (int i = 0; i < kItems; ++i) {
      dispatcher->push(i);
      if (i % 64 == 0) std::this_thread::yield();
    }
    workerDone.store(true);
  });
  while (!workerDone.load()) scheduler->update(1.0f / 60);
  worker.join();
  // Every push resumed the target after queueing, so one more frame drains what is left, even
  // if the dispatcher paused itself just after the worker's last resume arrived.
  scheduler->update(1.0f / 60);
  EXPECT_EQ(dispatcher->received(), kItems);
  EXPECT_TRUE(scheduler->isTargetPaused(dispatcher));

  scheduler->release();
  dispatcher->release();
}

TEST(SchedulerResume, AResumeFromAnotherThreadWinsOverALaterPauseOnTheMainThread) {
  auto* scheduler = new Scheduler();
  auto* dispatcher = new Dispatcher(scheduler);
  scheduler->schedule(schedule_selector(Dispatcher::dispatch), dispatcher, 0, true);
  std::thread([&] { dispatcher->push(0); }).join();
  scheduler->pauseTarget(dispatcher);
  scheduler->update(1.0f / 60);
  EXPECT_EQ(dispatcher->received(), 1);
  scheduler->release();
  dispatcher->release();
}

TEST(SchedulerResume, AResumeForATargetThatIsGoneDoesNothing) {
  auto* scheduler = new Scheduler();
  auto* dispatcher = new Dispatcher(scheduler);
  scheduler->schedule(schedule_selector(Dispatcher::dispatch), dispatcher, 0, true);
  std::thread([&] { scheduler->resumeTarget(dispatcher); }).join();
  scheduler->unscheduleAllForTarget(dispatcher);
  // Scheduled again (paused) before the frame: the stale resume must not wake it.
  scheduler->schedule(schedule_selector(Dispatcher::dispatch), dispatcher, 0, true);
  scheduler->update(1.0f / 60);
  EXPECT_TRUE(scheduler->isTargetPaused(dispatcher));
  scheduler->release();
  dispatcher->release();
}

}  // namespace
