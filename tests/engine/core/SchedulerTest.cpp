/*
 * Drives a scheduler by hand, frame by frame, and checks which callbacks run, in what order and
 * with what elapsed time. Targets record their calls in a journal, and their hooks change the
 * schedule from inside a running frame. The fixture owns one reference to each target made through
 * its helper, so a count above 1 shows what the scheduler still holds. Reference counts are
 * therefore used throughout to prove that unscheduling lets go of a target.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Scheduler.h"

using engine::Scheduler;

namespace {

// A target whose selectors write into a shared journal and may run a hook.
struct Target : engine::Ref {
  Target(std::vector<std::string>* journal, std::string name)
      : journal_(journal), name_(std::move(name)) {}
  void tick(float dt) {
    journal_->push_back(name_);
    lastDt = dt;
    ++ticks;
    // Runs after the count is raised, so a hook sees ticks equal to 1 during the first call.
    if (onTick) onTick();
  }
  void tock(float) { journal_->push_back(name_ + "-tock"); }
  std::vector<std::string>* journal_;
  std::string name_;
  std::function<void()> onTick;
  float lastDt = 0;
  int ticks = 0;
};

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { scheduler = new Scheduler(); }
  void TearDown() override {
    // The scheduler gives up its references first, and then the fixture drops its own, which
    // should be the last.
    scheduler->release();
    for (Target* t : targets) t->release();
  }
  Target* target(const std::string& name) {
    targets.push_back(new Target(&journal, name));
    return targets.back();
  }
  // Calls update directly with a fixed step, so the tests do not depend on real time.
  void frames(int count, float dt = 1.0f / 60) {
    for (int i = 0; i < count; ++i) scheduler->update(dt);
  }
  void scheduleTick(Target* t, float interval = 0, bool paused = false) {
    scheduler->schedule(schedule_selector(Target::tick), t, interval, paused);
  }

  Scheduler* scheduler = nullptr;
  std::vector<Target*> targets;
  std::vector<std::string> journal;
};

TEST_F(SchedulerTest, IntervalSelectorsFireOnTheirBoundariesWithTheElapsedTime) {
  Target* every = target("every");
  Target* half = target("half");
  scheduleTick(every);
  scheduleTick(half, 0.5f);
  // 29 frames of 1/60 s make about 0.483 s, just short of the interval; the next frame reaches 0.5
  // s.
  frames(29);
  EXPECT_EQ(every->ticks, 29);
  EXPECT_FLOAT_EQ(every->lastDt, 1.0f / 60);
  EXPECT_EQ(half->ticks, 0);
  frames(1);
  EXPECT_EQ(half->ticks, 1);
  EXPECT_NEAR(half->lastDt, 0.5f, 1e-5);
  frames(90);
  // 120 frames are 2 s in all, which holds four intervals of 0.5 s.
  EXPECT_EQ(half->ticks, 4);
  // Scheduling again changes only the interval.
  scheduleTick(half, 0);
  frames(1);
  // An interval of 0 fires in each frame, so a single frame takes the count from 4 to 5.
  EXPECT_EQ(half->ticks, 5);
  // One reference is the fixture's and one the scheduler's; scheduling the same selector again
  // must not retain a second time.
  EXPECT_EQ(half->getReferenceCount(), 2u);
}

TEST_F(SchedulerTest, PausedRegistrationAndPauseResumeOfATarget) {
  Target* t = target("t");
  scheduleTick(t, 0, true);
  frames(3);
  EXPECT_EQ(t->ticks, 0);
  EXPECT_TRUE(scheduler->isTargetPaused(t));
  scheduler->resumeTarget(t);
  frames(2);
  EXPECT_EQ(t->ticks, 2);
  // A second selector of a running target follows the target, not its own `paused` argument.
  scheduler->schedule(schedule_selector(Target::tock), t, 0, true);
  int updates = 0;
  scheduler->scheduleUpdate(t, 0, true, [&](float) { ++updates; });
  frames(1);
  EXPECT_EQ(journal.back(), "t-tock");
  // The update was also registered with paused set to true, yet it runs because the target itself
  // is running.
  EXPECT_EQ(updates, 1);
  scheduler->pauseTarget(t);
  frames(4);
  // Two ticks from before and one from the frame with the added callbacks; the four paused frames
  // add nothing.
  EXPECT_EQ(t->ticks, 3);
  EXPECT_EQ(updates, 1);
  // Pausing a target with nothing scheduled is ignored.
  Target* idle = target("idle");
  scheduler->pauseTarget(idle);
  // A pause is not remembered for a target without callbacks, so it does not count as paused.
  EXPECT_FALSE(scheduler->isTargetPaused(idle));
}

TEST_F(SchedulerTest, UpdatesRunByPriorityThenScheduleOrderBeforeSelectors) {
  std::vector<std::string> order;
  Target* a = target("a");
  Target* b = target("b");
  Target* c = target("c");
  Target* d = target("d");
  scheduleTick(a);
  scheduler->scheduleUpdate(b, 5, false, [&](float) { order.push_back("b5"); });
  scheduler->scheduleUpdate(c, -3, false, [&](float) { order.push_back("c-3"); });
  scheduler->scheduleUpdate(d, 5, false, [&](float) { order.push_back("d5"); });
  scheduler->scheduleUpdate(a, Scheduler::kPrioritySystem, false,
                            [&](float) { order.push_back("a-system"); });
  a->onTick = [&] { order.push_back("a-selector"); };
  frames(1);
  // Updates go from the lowest priority to the highest, the system one ahead of -3. The two with
  // priority 5 keep the order in which they were scheduled. The selector comes last although it
  // was scheduled first.
  EXPECT_EQ(order, (std::vector<std::string>{"a-system", "c-3", "b5", "d5", "a-selector"}));
  // A new priority moves the update; the same target keeps one update.
  order.clear();
  scheduler->scheduleUpdate(d, -10, false, [&](float) { order.push_back("d-10"); });
  frames(1);
  EXPECT_EQ(order, (std::vector<std::string>{"a-system", "d-10", "c-3", "b5", "a-selector"}));
  // The fixture's reference and one for the update: replacing the callback must not leave the old
  // one's reference behind.
  EXPECT_EQ(d->getReferenceCount(), 2u);
}

TEST_F(SchedulerTest, UnschedulingDuringDispatchIsSafeForTheRunningAndOtherTargets) {
  Target* self = target("self");
  Target* victim = target("victim");
  Target* killer = target("killer");
  scheduleTick(killer);
  scheduleTick(self);
  scheduleTick(victim);
  // The victim comes after the killer in the same frame, so it must be passed over although the
  // frame has already begun.
  killer->onTick = [&] { scheduler->unscheduleAllForTarget(victim); };
  self->onTick = [&] { scheduler->unschedule(schedule_selector(Target::tick), self); };
  frames(3);
  // The first frame runs "killer" and "self", which then removes itself; the other two frames run
  // "killer" alone.
  EXPECT_EQ(journal, (std::vector<std::string>{"killer", "self", "killer", "killer"}));
  EXPECT_FALSE(scheduler->isScheduled(schedule_selector(Target::tick), self));
  EXPECT_EQ(self->getReferenceCount(), 1u);
  EXPECT_EQ(victim->getReferenceCount(), 1u);
}

// The scheduler may hold the last reference of a target that unschedules itself: it must stay
// alive until its callback has returned (ASan catches the use after free otherwise).
TEST_F(SchedulerTest, ATargetThatDropsItsLastReferenceLivesUntilItsCallbackReturns) {
  std::vector<std::string> local;
  // Made without the fixture's helper, so TearDown does not release it and the scheduler can end
  // up with the only reference.
  auto* t = new Target(&local, "once");
  scheduleTick(t);
  t->release();
  t->onTick = [this, t] {
    scheduler->unscheduleAllForTarget(t);
    t->lastDt = -1;  // touches the object after it was unscheduled
  };
  int updates = 0;
  auto* u = new Target(&local, "update");
  scheduler->scheduleUpdate(u, 0, false, [this, u, &updates](float) {
    ++updates;
    scheduler->unscheduleUpdate(u);
    // Writes to the object after its update was removed, which is valid only if the scheduler
    // still holds a reference during the call.
    u->lastDt = -1;
  });
  u->release();
  frames(2);
  EXPECT_EQ(local, (std::vector<std::string>{"once"}));
  EXPECT_EQ(updates, 1);
}

TEST_F(SchedulerTest, CallbacksAddedDuringAFrameStartInTheNextOne) {
  Target* late = target("late");
  Target* adder = target("adder");
  int updates = 0;
  adder->onTick = [&] {
    // Limits the additions to the first tick; otherwise each later frame would schedule them
    // again.
    if (adder->ticks == 1) {
      scheduleTick(late);
      scheduler->scheduleUpdate(late, -1, false, [&](float) { ++updates; });
    }
  };
  scheduleTick(adder);
  frames(1);
  // The selector was added behind the one now running, so a loop that went on to the new end of
  // the list would already have called it.
  EXPECT_EQ(late->ticks, 0);
  EXPECT_EQ(updates, 0);
  frames(1);
  EXPECT_EQ(late->ticks, 1);
  EXPECT_EQ(updates, 1);
}

TEST_F(SchedulerTest, FunctionsRunUntilUnscheduledEvenFromInside) {
  int calls = 0;
  unsigned id = 0;
  // The lambda captures id by reference because the number is known only once this call returns.
  // It is read later, when a frame runs the function.
  id = scheduler->scheduleFunction(
      [&](float) {
        if (++calls == 2) scheduler->unscheduleFunction(id);
      },
      0, false);
  // Would add 100 to the count if a paused function ran, so the total of 2 also shows that it
  // stayed silent.
  unsigned paused = scheduler->scheduleFunction([&](float) { calls += 100; }, 0, true);
  EXPECT_GT(id, 0u);
  EXPECT_NE(paused, id);
  frames(5);
  EXPECT_EQ(calls, 2);
  scheduler->unscheduleFunction(paused);
  // An empty function is refused with 0, which is why a valid id is expected to be above 0.
  EXPECT_EQ(scheduler->scheduleFunction(nullptr, 0, false), 0u);
}

TEST_F(SchedulerTest, UnscheduleAllReleasesEveryTargetAndTimeScaleScalesDt) {
  Target* t = target("t");
  scheduleTick(t);
  scheduler->scheduleUpdate(t, 0, false, [](float) {});
  // The fixture, the selector and the update hold one reference each.
  EXPECT_EQ(t->getReferenceCount(), 3u);
  scheduler->setTimeScale(2);
  frames(1, 0.25f);
  // The step passed in is multiplied by the time scale: 0.25 times 2 gives 0.5.
  EXPECT_FLOAT_EQ(t->lastDt, 0.5f);
  scheduler->unscheduleAll();
  EXPECT_EQ(t->getReferenceCount(), 1u);
  frames(1);
  // Still the one tick from before unscheduleAll, so the last frame called nothing.
  EXPECT_EQ(t->ticks, 1);
}

TEST_F(SchedulerTest, NullArgumentsAreRefusedWithAnAssertion) {
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  // Each of these three calls has one null argument and must log one assertion, then return
  // without registering anything.
  scheduler->schedule(nullptr, target("t"), 0, false);
  scheduler->schedule(schedule_selector(Target::tick), nullptr, 0, false);
  scheduler->scheduleUpdate(nullptr, 0, false, [](float) {});
  engine::setLogSink(previous);
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 can match only at the start of the line, so this checks the prefix.
  for (const auto& line : lines) EXPECT_EQ(line.rfind("Assert failed: ", 0), 0u) << line;
  // Runs a frame after the refused calls, where a half-made entry with a null target or selector
  // would be used.
  frames(1);
}

}  // namespace
