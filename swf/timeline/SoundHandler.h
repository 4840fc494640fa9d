// What the timelines ask of sound output while they advance; swf/sound implements it. Main thread
// only.
#pragma once

#include <cstdint>

#include "swf/parse/Sound.h"

namespace swf {

// The player calls these while timelines advance. A stream is keyed by the timeline instance
// that plays it (an opaque id, stable while the instance lives). Definitions outlive the calls
// that name them until stopAll() or the instance's streamEnd().
class SoundHandler {
 public:
  virtual ~SoundHandler() = default;

  // Moves sound output on by `seconds` of the engine's frame time.
  virtual void advance(float seconds) = 0;

  // Event sounds (StartSound / StartSound2). info.syncStop asks to stop `sound` instead.
  virtual void startSound(const SoundDef& sound, const SoundInfo& info) = 0;
  virtual void stopSound(const SoundDef& sound) = 0;
  virtual void stopAll() = 0;

  // Stream sound of one timeline: the head once, then one block per frame shown while playing.
  // A goto or stop ends the stream (streamEnd); playing on starts it again with a new block.
  virtual void streamBlock(uintptr_t stream, const SoundStreamHead& head,
                           const SoundStreamBlock& block) = 0;
  virtual void streamEnd(uintptr_t stream) = 0;

  // The handler's master volume, 0..1.
  virtual void setVolume(float volume) { (void)volume; }
};

}  // namespace swf
