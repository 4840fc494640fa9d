// Scheduler: per-frame updates by priority and interval timers, with removal during dispatch
// made safe by marking entries and purging them after the frame.
#include "engine/core/Scheduler.h"

#include <algorithm>

#include "engine/base/Log.h"

namespace engine {

namespace {
// Sums of fixed frame times land a hair below the interval they should reach.
constexpr double kIntervalEpsilon = 1e-5;

// Both callers reject an empty function first, so the stored callable can be invoked without
// another test.
std::shared_ptr<const std::function<void(float)>> share(std::function<void(float)> callback) {
  return std::make_shared<const std::function<void(float)>>(std::move(callback));
}
}  // namespace

Scheduler::Scheduler() : mainThread_(std::this_thread::get_id()) {}

// Each pointer in deferredReleases_ still owns one retain, which the loop gives back.
Scheduler::~Scheduler() {
  unscheduleAll();
  for (Ref* target : deferredReleases_) target->release();
}

// Each timer or update entry of a target counts as one user and holds one retain, matched by one
// dropTargetUse(). The paused argument matters only when the first use creates the state; later
// uses leave it as it is.
void Scheduler::addTargetUse(Ref* target, bool paused) {
  auto it = targets_.find(target);
  if (it == targets_.end()) {
    it = targets_.emplace(target, TargetState{paused, 0}).first;
  }
  ++it->second.users;
  target->retain();
}

// Gives back one use. When the last one goes, the paused state goes too, so a later schedule
// starts from its own paused argument. The lock ends with the block, before release() can run a
// destructor.
void Scheduler::dropTargetUse(Ref* target) {
  auto it = targets_.find(target);
  if (it != targets_.end() && --it->second.users <= 0) {
    targets_.erase(it);
    // A stale pending resume must not reach a later object at the same address.
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pendingResumes_.erase(std::remove(pendingResumes_.begin(), pendingResumes_.end(), target),
                          pendingResumes_.end());
  }
  // The target may be the object whose callback runs right now: keep it alive until the
  // dispatch is over.
  if (dispatchDepth_ > 0)
    deferredReleases_.push_back(target);
  else
    target->release();
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused) {
  ENGINE_ASSERT(selector != nullptr, "Argument selector must be non-nil");
  ENGINE_ASSERT(target != nullptr, "Argument target must be non-nil");
  if (!selector || !target) return;
  if (interval < 0) interval = 0;
  for (auto& timer : timers_) {
    if (!timer->removed && timer->target == target && timer->selector == selector) {
      // The elapsed time is kept: a 1 s timer that has counted 0.8 s and is changed to 0.5 s fires
      // on the next unpaused frame.
      timer->interval = interval;
      return;
    }
  }
  auto timer = std::make_shared<Timer>();
  timer->target = target;
  timer->selector = selector;
  timer->interval = interval;
  addTargetUse(target, paused);
  timers_.push_back(std::move(timer));
}

void Scheduler::removeTimer(const std::shared_ptr<Timer>& timer) {
  if (timer->removed) return;
  // Marked before the use is dropped, because the release may destroy the target, and a destructor
  // that unschedules itself must find this timer already gone.
  timer->removed = true;
  timer->function = nullptr;
  if (timer->target) dropTargetUse(timer->target);
  if (dispatchDepth_ == 0) purgeRemoved();
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target) {
  if (!selector || !target) return;
  for (size_t i = 0; i < timers_.size(); ++i) {
    // A copy of the pointer, not a reference into the vector: removeTimer() may purge the vector
    // while it still works with its argument.
    auto timer = timers_[i];
    if (!timer->removed && timer->target == target && timer->selector == selector) {
      removeTimer(timer);
      return;
    }
  }
}

bool Scheduler::isScheduled(SEL_SCHEDULE selector, Ref* target) const {
  // Entries marked during a dispatch stay in the vector until the purge, so the flag has to be
  // tested as well. A paused timer still counts as scheduled.
  for (const auto& timer : timers_)
    if (!timer->removed && timer->target == target && timer->selector == selector) return true;
  return false;
}

void Scheduler::scheduleUpdate(Ref* target, int priority, bool paused,
                               std::function<void(float)> callback) {
  ENGINE_ASSERT(target != nullptr, "Argument target must be non-nil");
  if (!target || !callback) return;
  // Replacing keeps the target's use count balanced: remove the old entry first.
  for (auto& entry : updates_)
    if (!entry->removed && entry->target == target) {
      if (entry->priority == priority) {
        // The entry keeps its place and order number, and the paused argument is ignored. The
        // frame's snapshot shares this entry, so a replacement made before its turn runs in the
        // same frame.
        entry->callback = share(std::move(callback));
        return;
      }
      // Hold a use while the old entry goes so the target's paused state survives.
      addTargetUse(target, paused);
      removeUpdate(entry);
      auto fresh = std::make_shared<UpdateEntry>();
      fresh->target = target;
      fresh->priority = priority;
      // A new number puts the entry behind those already at the new priority.
      fresh->order = nextOrder_++;
      fresh->callback = share(std::move(callback));
      // Searched after the removal, since a purge would invalidate an earlier position. During a
      // dispatch the old entry remains, marked, but its sort key is unchanged and the vector is
      // still ordered.
      auto pos = std::upper_bound(
          updates_.begin(), updates_.end(), fresh,
          [](const std::shared_ptr<UpdateEntry>& a, const std::shared_ptr<UpdateEntry>& b) {
            return a->priority < b->priority || (a->priority == b->priority && a->order < b->order);
          });
      updates_.insert(pos, std::move(fresh));
      return;
    }
  auto entry = std::make_shared<UpdateEntry>();
  entry->target = target;
  entry->priority = priority;
  entry->order = nextOrder_++;
  entry->callback = share(std::move(callback));
  addTargetUse(target, paused);
  // With (priority, order) entries (0,1), (0,2) and (10,3), a new one at priority 0 becomes (0,4)
  // and lands just before (10,3).
  auto pos = std::upper_bound(
      updates_.begin(), updates_.end(), entry,
      [](const std::shared_ptr<UpdateEntry>& a, const std::shared_ptr<UpdateEntry>& b) {
        return a->priority < b->priority || (a->priority == b->priority && a->order < b->order);
      });
  updates_.insert(pos, std::move(entry));
}

void Scheduler::removeUpdate(const std::shared_ptr<UpdateEntry>& entry) {
  if (entry->removed) return;
  entry->removed = true;
  dropTargetUse(entry->target);
  if (dispatchDepth_ == 0) purgeRemoved();
}

void Scheduler::unscheduleUpdate(Ref* target) {
  for (size_t i = 0; i < updates_.size(); ++i) {
    auto entry = updates_[i];
    if (!entry->removed && entry->target == target) {
      // The callback may be the lambda now running: keep its captures until it returns.
      if (dispatchDepth_ == 0) entry->callback = nullptr;
      removeUpdate(entry);
      return;
    }
  }
}

// The timer has no target, so it carries its own paused flag and takes no use in targets_. A
// result of 0 means the callback was empty and nothing was scheduled.
unsigned Scheduler::scheduleFunction(std::function<void(float)> callback, float interval,
                                     bool paused) {
  if (!callback) return 0;
  auto timer = std::make_shared<Timer>();
  timer->function = share(std::move(callback));
  timer->functionId = nextFunctionId_++;
  timer->interval = interval < 0 ? 0 : interval;
  timer->paused = paused;
  timers_.push_back(timer);
  return timer->functionId;
}

void Scheduler::unscheduleFunction(unsigned id) {
  // Selector timers keep functionId 0, so without this test an id of 0 would match the first of
  // them.
  if (id == 0) return;
  for (size_t i = 0; i < timers_.size(); ++i) {
    auto timer = timers_[i];
    if (!timer->removed && timer->functionId == id) {
      // Marked directly rather than through removeTimer(), which would clear the function at once;
      // there is no target use to give back.
      timer->removed = true;
      // Do not destroy a function that may be running now; purge drops it after the frame.
      if (dispatchDepth_ == 0) purgeRemoved();
      return;
    }
  }
}

// Each entry holds its own retain, so the target cannot lose its last scheduler use before its
// last entry is handled.
void Scheduler::unscheduleAllForTarget(Ref* target) {
  if (!target) return;
  // Copies: removal may purge the vectors when no dispatch is running.
  auto timers = timers_;
  for (auto& timer : timers)
    if (!timer->removed && timer->target == target) removeTimer(timer);
  auto updates = updates_;
  for (auto& entry : updates)
    if (!entry->removed && entry->target == target) removeUpdate(entry);
}

void Scheduler::unscheduleAll() {
  auto timers = timers_;
  for (auto& timer : timers) {
    if (timer->removed) continue;
    if (timer->target) {
      removeTimer(timer);
    } else {
      // Function timers are only marked here; the purge at the end removes them, or the end of the
      // frame does when a dispatch is running.
      timer->removed = true;
    }
  }
  auto updates = updates_;
  for (auto& entry : updates) removeUpdate(entry);
  if (dispatchDepth_ == 0) purgeRemoved();
}

void Scheduler::pauseTarget(Ref* target) {
  auto it = targets_.find(target);
  if (it != targets_.end()) it->second.paused = true;
}

// The main thread may touch targets_ directly. Other threads only append to the queue under the
// lock, because targets_ itself has no lock.
void Scheduler::resumeTarget(Ref* target) {
  if (!target) return;
  if (onMainThread()) {
    auto it = targets_.find(target);
    if (it != targets_.end()) it->second.paused = false;
    return;
  }
  std::lock_guard<std::mutex> lock(pendingMutex_);
  pendingResumes_.push_back(target);
  hasPendingResumes_.store(true, std::memory_order_release);
}

void Scheduler::applyPendingResumes() {
  // The flag spares a frame without queued resumes the cost of the mutex.
  if (!hasPendingResumes_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    resumesInHand_.swap(pendingResumes_);
    // Cleared under the same lock as the swap. Cleared later, it could wipe the mark of a resume
    // queued in between, which would then sit unnoticed until another one arrived.
    hasPendingResumes_.store(false, std::memory_order_release);
  }
  for (Ref* target : resumesInHand_) {
    auto it = targets_.find(target);
    if (it != targets_.end()) it->second.paused = false;
  }
  resumesInHand_.clear();  // both vectors keep their storage for the next resumes
}

bool Scheduler::isTargetPaused(Ref* target) {
  if (onMainThread()) applyPendingResumes();
  auto it = targets_.find(target);
  return it != targets_.end() && it->second.paused;
}

// remove_if keeps the order of what remains, so updates_ stays sorted and timers_ stays in
// scheduling order.
void Scheduler::purgeRemoved() {
  updates_.erase(std::remove_if(updates_.begin(), updates_.end(),
                                [](const std::shared_ptr<UpdateEntry>& e) { return e->removed; }),
                 updates_.end());
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [](const std::shared_ptr<Timer>& t) { return t->removed; }),
                timers_.end());
}

// Runs one frame in two passes, updates and then timers, over copies of both lists. Scaling comes
// first, so timers count scaled time too: at scale 0.5 a dt of 0.02 adds 0.01 to each running
// timer.
void Scheduler::update(float dt) {
  applyPendingResumes();
  dt *= timeScale_;
  ++dispatchDepth_;
  // Snapshots: entries added during the frame wait for the next one; removed ones are marked.
  // The outermost frame reuses the member buffers, so a steady frame allocates nothing.
  std::vector<std::shared_ptr<UpdateEntry>> localUpdates;
  std::vector<std::shared_ptr<Timer>> localTimers;
  // A callback may call update() again. The inner frame needs its own vectors because the outer
  // one is still walking the member buffers.
  const bool outermost = dispatchDepth_ == 1;
  auto& updates = outermost ? updateSnapshot_ : localUpdates;
  auto& timers = outermost ? timerSnapshot_ : localTimers;
  updates.assign(updates_.begin(), updates_.end());
  timers.assign(timers_.begin(), timers_.end());
  for (auto& entry : updates) {
    if (entry->removed) continue;
    // Looked up afresh for each entry, so a pause made by an earlier callback holds in this same
    // frame, and no iterator is kept across a callback that may change the map.
    auto it = targets_.find(entry->target);
    if (it != targets_.end() && it->second.paused) continue;
    SharedCallback callback = entry->callback;  // survives a replacement made by the callback
    if (callback) (*callback)(dt);
  }
  for (auto& timer : timers) {
    if (timer->removed) continue;
    if (timer->target) {
      auto it = targets_.find(timer->target);
      if (it != targets_.end() && it->second.paused) continue;
    } else if (timer->paused) {
      continue;
    }
    // Paused timers do not get this far, so their count freezes: one paused at 0.3 s of 1 s
    // resumes from 0.3.
    timer->elapsed += dt;
    // With an interval of 0.05 and a dt of 0.02, the sums 0.02 and 0.04 wait and 0.06 fires. The
    // callback gets the whole 0.06 and the count restarts at zero. A single frame longer than
    // several intervals fires once.
    if (timer->interval > 0 && timer->elapsed + kIntervalEpsilon < timer->interval) continue;
    float elapsed = static_cast<float>(timer->elapsed);
    timer->elapsed = 0;
    if (timer->target) {
      (timer->target->*(timer->selector))(elapsed);
    } else {
      SharedCallback function = timer->function;
      if (function) (*function)(elapsed);
    }
  }
  updates.clear();
  timers.clear();
  --dispatchDepth_;
  if (dispatchDepth_ == 0) {
    purgeRemoved();
    std::vector<Ref*> releases;
    // A release may run a destructor that calls back into the scheduler, so the list being walked
    // is a local one. The depth is already zero, and drops made from there release at once.
    releases.swap(deferredReleases_);
    for (Ref* target : releases) target->release();
  }
}

}  // namespace engine
