// The one software mixer: every sound that plays is a voice of it (the engine's effects and
// music, the SWF player's event and stream sounds). Voices are mixed into stereo at the output's
// rate, with linear resampling, per-voice and per-bus gain, loops, in/out points and envelopes.
// Main thread only. Steady advances allocate nothing: buffers grow to the largest advance once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sound/Pcm.h"

namespace engine {
namespace sound {

class SoundOutput;

// Groups of voices with one gain each: what a volume setting of a player scales.
enum class Bus : uint8_t { Effects, Music, Movies };
constexpr size_t kBusCount = 3;

// One point of a volume envelope; positions count samples at 44.1 kHz from the voice's start.
struct EnvelopePoint {
  double position44 = 0;
  float left = 1;  // 0..1
  float right = 1;
};

struct VoiceSettings {
  Bus bus = Bus::Effects;
  float gain = 1;  // 0..1
  // Source frames played on each pass: [begin, end), fractional; a negative end, or one past
  // the sound, means its end.
  double begin = 0;
  double end = -1;
  // Passes through [begin, end); 0 loops until stopped.
  uint32_t loops = 1;
  std::vector<EnvelopePoint> envelope;  // empty: full level
};

using VoiceId = uint32_t;  // 0: none

struct MixerStats {
  uint64_t framesMixed = 0;  // output frames written
  uint64_t streamFramesDropped = 0;
};

class Mixer {
 public:
  static constexpr size_t kMaxVoices = 64;
  // A long pause (over a quarter second) is not caught up: sounds move on by at most that much
  // per advance, so a stall does not burst out a backlog later.
  static constexpr double kMaxAdvanceSeconds = 0.25;

  // `output` is not owned and must outlive the mixer.
  explicit Mixer(SoundOutput& output);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  uint32_t rate() const { return rate_; }
  SoundOutput& output() const { return output_; }

  // Starts a voice on shared samples (kept alive by the voice). 0 when the sound is empty or
  // all kMaxVoices voices play (logged once per burst).
  VoiceId play(std::shared_ptr<const Pcm> pcm, const VoiceSettings& settings);
  // A voice fed while it plays: append to streamBuffer(); what has played is dropped from it.
  VoiceId openStream(uint32_t rate, int channels, Bus bus, float gain = 1);
  // The samples still to play of a stream voice, to append to (null for other ids). Played
  // frames are removed first, so the buffer holds only what is ahead.
  Pcm* streamBuffer(VoiceId id);
  // Drops the oldest frames of a stream that holds more than `maxFrames` ahead.
  void trimStream(VoiceId id, size_t maxFrames);

  void stop(VoiceId id);
  void pause(VoiceId id);
  void resume(VoiceId id);
  void setGain(VoiceId id, float gain);
  // Playing or paused; false once a voice has played its last pass, or was stopped.
  bool isActive(VoiceId id) const;
  bool isPaused(VoiceId id) const;
  size_t activeVoices() const;

  void setBusGain(Bus bus, float gain);
  float busGain(Bus bus) const { return busGain_[size_t(bus)]; }

  // Mixes `seconds` of sound (plus fractions of a frame left by earlier calls) and writes it to
  // the output. Non-positive or non-finite times do nothing.
  void advance(double seconds);
  const MixerStats& stats() const { return stats_; }

 private:
  struct Voice;
  Voice* find(VoiceId id);
  const Voice* find(VoiceId id) const;
  VoiceId add(Voice&& voice);
  void mix(size_t frames);
  void mixVoice(Voice& v, size_t frames);

  SoundOutput& output_;
  const uint32_t rate_;
  double carry_ = 0;
  VoiceId nextId_ = 1;
  bool fullReported_ = false;
  std::vector<Voice> voices_;
  float busGain_[kBusCount] = {1, 1, 1};
  std::vector<float> accum_;
  std::vector<int16_t> out_;
  MixerStats stats_;
};

}  // namespace sound
}  // namespace engine
