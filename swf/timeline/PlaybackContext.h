// What every timeline instance of one playing movie shares: the definition, the frame-action
// queue, instance limits and the hooks to the host (commands, log, sound output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/MovieDef.h"

namespace swf {

class SoundHandler;
class SpriteInstance;

class PlaybackContext {
 public:
  // Sprites nested deeper than this are not instantiated (a sprite that places itself would
  // otherwise recurse without end).
  static constexpr int kMaxNesting = 16;
  // Live sprite instances of one movie; a sprite placing two copies of itself at every level
  // would otherwise grow exponentially within the nesting limit.
  static constexpr size_t kMaxInstances = 4096;
  // Frame actions that jump back and forth between frames would never finish. Within one call
  // from the host (an advance of any number of ticks, or a goto) the actions' own gotos may
  // queue this many further action lists and apply this many frame commands; past that the
  // queue is dropped for the rest of the call (reported once per movie).
  static constexpr size_t kMaxChainedActionLists = 1000;
  static constexpr size_t kMaxActionWork = 1000000;
  // Sprite instances built within one host call. A sprite that re-places copies of itself on
  // every tick would otherwise rebuild thousands of instances per tick, for every tick of a
  // long step; past this the call builds no more (reported once per movie) and the sprites
  // placed meanwhile stay empty until placed again.
  static constexpr size_t kMaxConstructionsPerCall = 2 * kMaxInstances;

  explicit PlaybackContext(std::shared_ptr<const MovieDef> movie) : movie_(std::move(movie)) {}

  const MovieDef& movie() const { return *movie_; }

  // Host hooks; empty ones do nothing. `command` receives fsCommand/getURL requests.
  std::function<void(const std::string& command, const std::string& argument)> command;
  std::function<void(bool error, const std::string& message)> log;
  std::function<SoundHandler*()> soundHandler;

  // Frame actions run after the frame they belong to has been built. The list must outlive the
  // queue (it lives in the movie definition); the instance is skipped if it is gone by then.
  void queueActions(const std::shared_ptr<SpriteInstance>& owner,
                    const std::vector<ActionRecord>& actions);
  // Starts one host call: the limits on chained actions count from here.
  void beginCall() {
    chained_ = 0;
    actionWork_ = 0;
    constructions_ = 0;
  }
  // Whether the running frame actions have used up their share of this call; the queue is
  // dropped once they have (reported once per movie). False outside frame actions.
  bool actionsOverBudget();
  // Counts one sprite instance about to be built in this call; false past the call's limit.
  bool mayConstruct();
  // Runs queued lists in order, including those that their own gotos queue, up to the limits.
  void runQueuedActions();

  // Counts live instances; false (and nothing counted) when the limit is reached.
  bool acquireInstance();
  // Timelines report the frame commands they apply, the measure of a run's work.
  void countWork(size_t commands) {
    if (running_) actionWork_ += commands;
  }
  void releaseInstance() { --liveInstances_; }
  size_t liveInstances() const { return liveInstances_; }

  void logError(const std::string& message) const {
    if (log) log(true, message);
  }
  SoundHandler* sound() const { return soundHandler ? soundHandler() : nullptr; }

 private:
  struct Pending {
    std::weak_ptr<SpriteInstance> owner;
    const std::vector<ActionRecord>* actions;
  };
  std::shared_ptr<const MovieDef> movie_;
  std::deque<Pending> queue_;
  size_t liveInstances_ = 0;
  size_t actionWork_ = 0;
  size_t chained_ = 0;
  size_t constructions_ = 0;
  bool loopReported_ = false;
  bool constructionReported_ = false;
  bool limitReported_ = false;

 public:
  // Set once the nesting limit has been reported, so a recursive sprite logs one line.
  bool nestingReported = false;

 private:
  bool running_ = false;
};

}  // namespace swf
