// The player's sound handler: decodes event and stream sounds and plays them as voices of the
// engine's one mixer (engine/sound) on its Movies bus. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/sound/Mixer.h"
#include "swf/timeline/SoundHandler.h"
#include "swf/sound/SoundDecoder.h"

namespace swf {
namespace sound {

struct SoundStats {
  uint64_t framesMixed = 0;   // output frames the mixer wrote
  uint32_t activeVoices = 0;  // event sounds playing now
  uint32_t activeStreams = 0;
  uint64_t decodes = 0;              // event sounds decoded (once per definition)
  uint64_t refused = 0;              // sounds or blocks that could not be decoded (logged)
  uint64_t streamFramesDropped = 0;  // stream data thrown away to stay in step with frames
};

class MixingSoundHandler;

// The player's sound handler for the running game: voices of the process's shared mixer, heard
// on the sound device or kept in time on the silent output.
std::unique_ptr<MixingSoundHandler> createSystemSoundHandler();

class MixingSoundHandler : public SoundHandler {
 public:
  // At most this many event voices at once; the oldest gives way to a new one.
  static constexpr size_t kMaxEventVoices = 32;

  // `mixer` is not owned and must outlive the handler.
  explicit MixingSoundHandler(engine::sound::Mixer& mixer);
  ~MixingSoundHandler() override;

  // The mixer moves on with the engine's clock (the director pumps it once a frame); here the
  // handler only forgets voices that have ended.
  void advance(float seconds) override;
  void startSound(const SoundDef& sound, const SoundInfo& info) override;
  void stopSound(const SoundDef& sound) override;
  void stopAll() override;
  void streamBlock(uintptr_t stream, const SoundStreamHead& head,
                   const SoundStreamBlock& block) override;
  void streamEnd(uintptr_t stream) override;
  // Scales every movie sound (the mixer's Movies bus), 0..1.
  void setVolume(float volume) override;

  const SoundStats& stats();
  // True while an event voice of `sound` is playing.
  bool isPlaying(const SoundDef& sound) const;

 private:
  struct EventVoice {
    const SoundDef* def;  // identity only; never read through
    engine::sound::VoiceId id;
  };
  struct Stream {
    std::unique_ptr<engine::sound::Mp3Decoder> mp3;
    engine::sound::VoiceId voice = 0;
    bool reported = false;
  };

  std::shared_ptr<const Pcm> pcmFor(const SoundDef& sound);
  void forgetEnded();
  void stopStream(Stream& stream);

  engine::sound::Mixer& mixer_;
  std::vector<EventVoice> voices_;
  std::map<uintptr_t, Stream> streams_;
  SoundStats stats_;
};

}  // namespace sound
}  // namespace swf
