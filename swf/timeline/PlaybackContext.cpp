// The frame-action queue and instance accounting shared by the timelines of one movie.
#include "swf/timeline/PlaybackContext.h"

#include "swf/timeline/SpriteInstance.h"

namespace swf {

void PlaybackContext::queueActions(const std::shared_ptr<SpriteInstance>& owner,
                                   const std::vector<ActionRecord>& actions) {
  if (actions.empty()) return;
  if (running_) ++chained_;
  queue_.push_back(Pending{owner, &actions});
}

void PlaybackContext::runQueuedActions() {
  // A goto inside an action queues more actions; they run in this same loop, not recursively.
  if (running_) return;
  running_ = true;
  // Out of memory inside an action must not leave the queue marked as running for ever.
  struct Done {
    PlaybackContext& context;
    ~Done() {
      context.running_ = false;
      context.queue_.clear();
    }
  } done{*this};
  while (!queue_.empty()) {
    if (actionsOverBudget()) {
      queue_.clear();
      break;
    }
    Pending next = queue_.front();
    queue_.pop_front();
    if (auto owner = next.owner.lock()) owner->runActions(*next.actions);
  }
}

bool PlaybackContext::actionsOverBudget() {
  if (!running_ || (chained_ <= kMaxChainedActionLists && actionWork_ <= kMaxActionWork))
    return false;
  if (!loopReported_) {
    logError("frame actions keep jumping between frames; their queue is dropped");
    loopReported_ = true;
  }
  return true;
}

bool PlaybackContext::mayConstruct() {
  if (constructions_ < kMaxConstructionsPerCall) {
    ++constructions_;
    return true;
  }
  if (!constructionReported_) {
    logError("sprites keep being rebuilt (more than " + std::to_string(kMaxConstructionsPerCall) +
             " in one step); further sprites are not shown until placed again");
    constructionReported_ = true;
  }
  return false;
}

bool PlaybackContext::acquireInstance() {
  if (liveInstances_ >= kMaxInstances) {
    if (!limitReported_) {
      logError("more than " + std::to_string(kMaxInstances) +
               " sprite instances; further sprites are not shown");
      limitReported_ = true;
    }
    return false;
  }
  ++liveInstances_;
  return true;
}

}  // namespace swf
