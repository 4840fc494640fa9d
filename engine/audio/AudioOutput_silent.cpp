// The silent output: voices keep time on the steady clock so that a sound ends after its length.
#include <chrono>
#include <map>

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioOutput.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// Stands in for a sound device by bookkeeping alone: a buffer is reduced to its length in seconds,
// and play() copies that length into a voice with a start time. pause() banks the time played so
// far and resume() begins a new span, so that isFinished() can add the two and compare them with
// the length. A finished voice stays in the map until stop() removes it.
class SilentOutput : public AudioOutput {
 public:
  std::string name() const override { return "silent"; }

  Buffer createBuffer(const PcmData& pcm) override {
    if (pcm.samples.empty()) return 0;
    Buffer id = nextBuffer_++;
    lengths_[id] = pcm.seconds();
    return id;
  }

  void deleteBuffer(Buffer buffer) override { lengths_.erase(buffer); }

  Voice play(Buffer buffer, bool loop, float) override {
    auto it = lengths_.find(buffer);
    if (it == lengths_.end()) return 0;
    Voice id = nextVoice_++;
    voices_[id] = VoiceState{it->second, loop, Clock::now(), 0, false};
    return id;
  }

  void pause(Voice voice) override {
    auto it = voices_.find(voice);
    // A second pause must not get past here, or the same span would be banked twice.
    if (it == voices_.end() || it->second.paused) return;
    it->second.playedBefore += secondsSince(it->second.started);
    it->second.paused = true;
  }

  void resume(Voice voice) override {
    auto it = voices_.find(voice);
    if (it == voices_.end() || !it->second.paused) return;
    it->second.started = Clock::now();
    it->second.paused = false;
  }

  void stop(Voice voice) override { voices_.erase(voice); }
  void setGain(Voice, float) override {}

  bool isFinished(Voice voice) const override {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return true;
    const VoiceState& v = it->second;
    if (v.loop) return false;
    // A 3 second sound paused after 1.2 seconds has playedBefore = 1.2; once resumed, it finishes
    // when the new span reaches 1.8 seconds.
    double played = v.playedBefore + (v.paused ? 0 : secondsSince(v.started));
    return played >= v.length;
  }

 private:
  struct VoiceState {
    double length;
    bool loop;
    Clock::time_point started;
    double playedBefore;
    bool paused;
  };
  static double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  }

  Buffer nextBuffer_ = 1;
  Voice nextVoice_ = 1;
  std::map<Buffer, double> lengths_;
  std::map<Voice, VoiceState> voices_;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::openSilent() { return std::make_unique<SilentOutput>(); }

}  // namespace engine
