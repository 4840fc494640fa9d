// One playing timeline (the movie root or a placed sprite): playhead, play state, display list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "swf/parse/TimelineDef.h"
#include "swf/timeline/DisplayList.h"
#include "swf/timeline/PlaybackContext.h"

namespace swf {

enum class PlayState : uint8_t { Playing, Stopped };

// Frames are 0-based. Owned through shared_ptr by its parent's display entry (or the movie
// instance for the root); main thread only.
class SpriteInstance : public std::enable_shared_from_this<SpriteInstance> {
 public:
  // `timeline` lives in the context's movie definition. `nesting` is 0 for the root.
  SpriteInstance(std::shared_ptr<PlaybackContext> context, const TimelineDef& timeline,
                 uint16_t characterId, int nesting);
  ~SpriteInstance();
  SpriteInstance(const SpriteInstance&) = delete;
  SpriteInstance& operator=(const SpriteInstance&) = delete;

  // Builds frame 0 and queues its actions; called once right after construction.
  void start();

  uint16_t characterId() const { return characterId_; }
  const TimelineDef& timeline() const { return timeline_; }
  uint32_t frameCount() const { return timeline_.frameCount(); }
  uint32_t currentFrame() const { return current_; }
  PlayState playState() const { return playState_; }
  // Stopping ends this timeline's stream sound.
  void setPlayState(PlayState state);
  const DisplayList& displayList() const { return displayList_; }
  const std::string& name() const { return name_; }
  void setName(const std::string& name) { name_ = name; }

  // Moves the playhead to `frame` (clamped to the last frame) and builds its display list, the
  // same as playing there would; the target frame's actions are queued. The play state stays.
  void gotoFrame(uint32_t frame);
  // Goes to the frame carrying `label` (ASCII case-insensitive); false and no move when none.
  bool gotoLabel(const std::string& label);

  // One frame tick: a playing timeline moves to its next frame (wrapping from the last to
  // frame 0), then the sprites that were on stage before the tick advance too.
  void advance();

  // Runs one frame-action list on this timeline (called by the context's queue).
  void runActions(const std::vector<ActionRecord>& actions);

 private:
  // Applies the display-list commands of `frame` to `list`; with `instantiate`, placed sprites
  // get instances right away (otherwise reconcile() adds them).
  void applyFrame(DisplayList& list, uint32_t frame, bool instantiate);
  void applyPlace(DisplayList& list, uint32_t index, bool instantiate);
  // The entered frame's sounds and actions.
  void enterFrame(uint32_t frame, bool streaming);
  // Replaces the display list with the state of `frame` rebuilt from frame 0, keeping the
  // instances of placements that survive.
  void rebuildTo(uint32_t frame);
  std::shared_ptr<SpriteInstance> instantiate(const DisplayEntry& entry);
  void endStream();

  std::shared_ptr<PlaybackContext> context_;
  const TimelineDef& timeline_;
  uint16_t characterId_;
  int nesting_;
  bool counted_ = false;
  uint32_t current_ = 0;
  PlayState playState_ = PlayState::Playing;
  bool streaming_ = false;
  std::string name_;
  DisplayList displayList_;
  DisplayList rebuilt_;  // scratch list of rebuildTo(), kept for its storage
  // Scratch list of children for advance(), kept to avoid allocating every tick.
  std::vector<std::pair<uint16_t, std::shared_ptr<SpriteInstance>>> tickChildren_;
};

}  // namespace swf
