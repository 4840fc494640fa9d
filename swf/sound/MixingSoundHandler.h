// The player's sound handler: decodes event and stream sounds, mixes the voices in software and
// hands the mix to a SoundOutput as the engine's frames advance. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "swf/player/SoundHandler.h"
#include "swf/sound/SoundDecoder.h"
#include "swf/sound/SoundOutput.h"

namespace swf {
namespace sound {

struct SoundStats {
  uint64_t framesMixed = 0;   // output frames written
  uint32_t activeVoices = 0;  // event sounds playing now
  uint32_t activeStreams = 0;
  uint64_t decodes = 0;              // event sounds decoded (once per definition)
  uint64_t refused = 0;              // sounds or blocks that could not be decoded (logged)
  uint64_t streamFramesDropped = 0;  // stream data thrown away to stay in step with frames
};

class MixingSoundHandler;

// The player's sound handler for the running game: mixing into OpenAL Soft (its null device
// when there is no sound card). When OpenAL cannot open at all the sound is mixed and dropped,
// after one log line, so timelines behave the same.
std::unique_ptr<MixingSoundHandler> createSystemSoundHandler();

class MixingSoundHandler : public SoundHandler {
 public:
  // `output` is not owned and must outlive the handler.
  explicit MixingSoundHandler(SoundOutput& output);
  // Owns its output.
  explicit MixingSoundHandler(std::unique_ptr<SoundOutput> output);
  ~MixingSoundHandler() override;

  // Mixes `seconds` of sound (plus what earlier calls left over in fractions of a frame) and
  // writes it to the output. A long pause (over a quarter second) is not caught up: sounds
  // move on by at most that much, so a stall does not burst out a backlog later.
  void advance(float seconds) override;
  void startSound(const SoundDef& sound, const SoundInfo& info) override;
  void stopSound(const SoundDef& sound) override;
  void stopAll() override;
  void streamBlock(uintptr_t stream, const SoundStreamHead& head,
                   const SoundStreamBlock& block) override;
  void streamEnd(uintptr_t stream) override;
  void setVolume(float volume) override;

  const SoundStats& stats() const { return stats_; }
  // True while an event voice of `sound` is playing.
  bool isPlaying(const SoundDef& sound) const;

 private:
  struct Voice;
  struct Stream;

  std::shared_ptr<const Pcm> pcmFor(const SoundDef& sound);
  void mix(size_t frames);

  std::unique_ptr<SoundOutput> owned_;
  SoundOutput& output_;
  const uint32_t rate_;
  float volume_ = 1.0f;
  double carry_ = 0;
  std::vector<Voice> voices_;
  std::map<uintptr_t, std::unique_ptr<Stream>> streams_;
  std::vector<int32_t> accum_;
  std::vector<int16_t> out_;
  SoundStats stats_;
};

}  // namespace sound
}  // namespace swf
