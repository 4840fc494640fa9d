// Timeline playback: frame commands applied to the display list, gotos, ticks and frame actions.
#include "swf/timeline/SpriteInstance.h"

#include "swf/parse/Text.h"
#include "swf/timeline/SoundHandler.h"

namespace swf {

SpriteInstance::SpriteInstance(std::shared_ptr<PlaybackContext> context,
                               const TimelineDef& timeline, uint16_t characterId, int nesting)
    : context_(std::move(context)),
      timeline_(timeline),
      characterId_(characterId),
      nesting_(nesting) {}

SpriteInstance::~SpriteInstance() {
  endStream();
  if (counted_) context_->releaseInstance();
}

void SpriteInstance::start() {
  applyFrame(displayList_, 0, /*instantiate=*/true);
  // A timeline starts playing on frame 0, so frame 0's stream block sounds while it shows.
  enterFrame(0, /*streaming=*/playState_ == PlayState::Playing);
}

void SpriteInstance::setPlayState(PlayState state) {
  if (state == PlayState::Stopped) endStream();
  playState_ = state;
}

void SpriteInstance::endStream() {
  if (!streaming_) return;
  streaming_ = false;
  if (SoundHandler* sound = context_->sound()) sound->streamEnd(reinterpret_cast<uintptr_t>(this));
}

std::shared_ptr<SpriteInstance> SpriteInstance::instantiate(const DisplayEntry& entry) {
  if (!entry.character || entry.character->kind != CharacterKind::Sprite) return nullptr;
  if (nesting_ + 1 > PlaybackContext::kMaxNesting) {
    if (context_->nestingReported) return nullptr;
    context_->nestingReported = true;
    context_->logError("sprite " + std::to_string(entry.characterId) + " nested more than " +
                       std::to_string(PlaybackContext::kMaxNesting) + " levels deep; not shown");
    return nullptr;
  }
  if (!context_->mayConstruct() || !context_->acquireInstance()) return nullptr;
  const auto& sprite = static_cast<const SpriteDef&>(*entry.character);
  auto child =
      std::make_shared<SpriteInstance>(context_, sprite.timeline, entry.characterId, nesting_ + 1);
  child->counted_ = true;
  child->name_ = entry.name;
  child->start();
  return child;
}

void SpriteInstance::applyPlace(DisplayList& list, uint32_t index, bool instantiateNow) {
  const PlaceRecord& place = timeline_.places[index];
  const bool hasCharacter = place.has(PlaceRecord::kCharacter);
  DisplayEntry* entry = list.find(place.depth);
  if (hasCharacter && (!place.has(PlaceRecord::kMove) || !entry)) {
    // A new placement: attributes the tag leaves out start from their defaults.
    entry = &list.place(place.depth);
  } else if (!entry) {
    return;  // a move of an empty depth changes nothing
  }
  if (hasCharacter) {
    entry->characterId = place.characterId;
    auto def = context_->movie().characters.find(place.characterId);
    entry->character = def == context_->movie().characters.end() ? nullptr : def->second;
    entry->creation = index + 1;
    entry->instance.reset();
  }
  if (place.hasMatrix()) entry->matrix = timeline_.matrixOf(place);
  if (place.has(PlaceRecord::kRatio)) entry->ratio = place.ratio;
  if (const PlaceExtras* extras = timeline_.extrasOf(place)) {
    if (extras->colorTransform != PlaceRecord::kNone)
      entry->colorTransform = timeline_.colorTransforms[extras->colorTransform];
    if (extras->name != PlaceRecord::kNone) {
      entry->name = timeline_.names[extras->name];
      if (entry->instance) entry->instance->setName(entry->name);
    }
    if (extras->hasClipDepth) entry->clipDepth = extras->clipDepth;
    if (extras->filters != PlaceRecord::kNone)
      entry->filters = &timeline_.filterLists[extras->filters];
    if (extras->hasBackground) {
      entry->hasBackground = true;
      entry->background = extras->background;
    }
    if (extras->showsAgain) entry->visible = true;
  }
  if (place.has(PlaceRecord::kHasCacheAsBitmap))
    entry->cacheAsBitmap = place.has(PlaceRecord::kCacheAsBitmap);
  // Visibility changes only where the tag sets it: a plain move keeps a hidden entry hidden.
  if (place.has(PlaceRecord::kHidden)) entry->visible = false;
  if (place.has(PlaceRecord::kBlendMode)) entry->blendMode = place.blendMode;
  if (hasCharacter && instantiateNow) entry->instance = instantiate(*entry);
}

void SpriteInstance::applyFrame(DisplayList& list, uint32_t frame, bool instantiateNow) {
  if (frame >= timeline_.frames.size()) return;
  const TimelineDef::Commands commands = timeline_.commandsOf(frame);
  context_->countWork(commands.size() + 1);
  for (const FrameCommand& c : commands) {
    switch (c.kind()) {
      case FrameCommand::Kind::Place:
        applyPlace(list, c.index(), instantiateNow);
        break;
      case FrameCommand::Kind::Remove:
        list.erase(timeline_.removes[c.index()].depth);
        break;
      default:
        break;  // sounds and actions belong to entered frames only (enterFrame)
    }
  }
}

void SpriteInstance::enterFrame(uint32_t frame, bool streaming) {
  if (frame >= timeline_.frames.size()) return;
  SoundHandler* sound = context_->sound();
  const MovieDef& movie = context_->movie();
  for (const FrameCommand& c : timeline_.commandsOf(frame)) {
    switch (c.kind()) {
      case FrameCommand::Kind::Actions:
        context_->queueActions(shared_from_this(), timeline_.actions[c.index()]);
        break;
      case FrameCommand::Kind::StartSound: {
        const StartSoundCommand& s = timeline_.sounds[c.index()];
        const SoundDef* def = movie.sound(s.soundId);
        if (!sound || !def) break;
        if (s.info.syncStop)
          sound->stopSound(*def);
        else
          sound->startSound(*def, s.info);
        break;
      }
      case FrameCommand::Kind::StreamBlock:
        if (sound && streaming && timeline_.hasStreamHead) {
          sound->streamBlock(reinterpret_cast<uintptr_t>(this), timeline_.streamHead,
                             timeline_.streamBlocks[c.index()]);
          streaming_ = true;
        }
        break;
      default:
        break;
    }
  }
}

void SpriteInstance::rebuildTo(uint32_t frame) {
  // Built in a second list that keeps its storage from call to call, then swapped in: a loop
  // wrap or a jump back allocates nothing once both lists have seen the busiest frame.
  rebuilt_.clear();
  for (uint32_t f = 0; f <= frame; ++f) applyFrame(rebuilt_, f, /*instantiate=*/false);
  for (DisplayEntry& entry : rebuilt_) {
    DisplayEntry* old = displayList_.find(entry.depth);
    if (old && old->creation == entry.creation && old->characterId == entry.characterId) {
      entry.instance = std::move(old->instance);
      if (entry.instance) entry.instance->setName(entry.name);
    } else {
      entry.instance = instantiate(entry);
    }
  }
  displayList_.swap(rebuilt_);
  // What the old list still holds (sprites that left the stage) goes now, not at the next
  // rebuild.
  rebuilt_.clear();
}

void SpriteInstance::gotoFrame(uint32_t frame) {
  if (timeline_.frames.empty()) return;
  uint32_t last = frameCount() - 1;
  if (frame > last) frame = last;
  if (frame == current_) return;
  endStream();
  if (frame > current_) {
    for (uint32_t f = current_ + 1; f <= frame; ++f) applyFrame(displayList_, f, true);
  } else {
    rebuildTo(frame);
  }
  current_ = frame;
  enterFrame(frame, /*streaming=*/false);
}

bool SpriteInstance::gotoLabel(const std::string& label) {
  uint32_t frame = 0;
  if (!timeline_.findLabel(label, frame)) return false;
  gotoFrame(frame);
  return true;
}

void SpriteInstance::advance() {
  tickChildren_.clear();
  for (const DisplayEntry& entry : displayList_)
    if (entry.instance) tickChildren_.emplace_back(entry.depth, entry.instance);

  // A one-frame timeline has nothing to move to; it does not re-enter its only frame.
  if (playState_ == PlayState::Playing && frameCount() > 1) {
    uint32_t next = current_ + 1;
    if (next >= frameCount()) {
      endStream();
      rebuildTo(0);
      next = 0;
    } else {
      applyFrame(displayList_, next, true);
    }
    current_ = next;
    enterFrame(next, /*streaming=*/true);
  }

  // Children placed during this tick start at their frame 0 and move on the next tick; those
  // the tick removed do not advance.
  for (const auto& [depth, child] : tickChildren_) {
    const DisplayEntry* entry = displayList_.find(depth);
    if (entry && entry->instance == child) child->advance();
  }
  tickChildren_.clear();
}

void SpriteInstance::runActions(const std::vector<ActionRecord>& actions) {
  // Keep this timeline alive while its actions run even if one removes it from its parent.
  auto self = shared_from_this();
  using Op = ActionRecord::Op;
  for (const ActionRecord& a : actions) {
    // One list of many gotos is as much work as many lists: the same limit stops it midway.
    if (context_->actionsOverBudget()) return;
    switch (a.op) {
      case Op::Stop:
        setPlayState(PlayState::Stopped);
        break;
      case Op::Play:
        playState_ = PlayState::Playing;
        break;
      case Op::NextFrame:
        if (current_ + 1 < frameCount()) gotoFrame(current_ + 1);
        setPlayState(PlayState::Stopped);
        break;
      case Op::PrevFrame:
        if (current_ > 0) gotoFrame(current_ - 1);
        setPlayState(PlayState::Stopped);
        break;
      case Op::GotoFrame:
        gotoFrame(a.frame);
        break;
      case Op::GotoLabel:
        gotoLabel(a.label);
        break;
      case Op::GotoFrame2: {
        if (!a.operandKnown) break;  // a computed frame: we run no scripts to compute it
        if (a.operandIsLabel) {
          gotoLabel(a.label);
        } else {
          // The stack holds 1-based frame numbers; the scene bias is added to them.
          int64_t frame = static_cast<int64_t>(a.frame) - 1 + a.sceneBias;
          gotoFrame(frame < 0 ? 0 : static_cast<uint32_t>(frame > 65535 ? 65535 : frame));
        }
        setPlayState(a.play ? PlayState::Playing : PlayState::Stopped);
        break;
      }
      case Op::GetUrl: {
        static const std::string kFsCommand = "fscommand:";
        if (!context_->command) break;
        if (asciiLower(a.url.substr(0, kFsCommand.size())) == kFsCommand)
          context_->command(a.url.substr(kFsCommand.size()), a.target);
        else
          context_->command(a.url, a.target);
        break;
      }
      case Op::Other:
        break;
    }
  }
}

}  // namespace swf
