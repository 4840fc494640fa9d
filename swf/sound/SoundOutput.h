// Where the player's mixed sound goes: 16-bit interleaved stereo frames at a fixed rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace swf {
namespace sound {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual uint32_t sampleRate() const = 0;
  // Takes `frames` stereo frames (2 * frames samples), called once per advance of the handler
  // on the main thread. The output copies what it keeps.
  virtual void write(const int16_t* samples, size_t frames) = 0;
};

// Keeps every frame written to it: the test sink, and a way for tools to capture a movie's
// sound. Memory grows with what is written; `limitFrames` caps it (later frames are counted
// but dropped).
class MemorySoundSink : public SoundOutput {
 public:
  explicit MemorySoundSink(uint32_t rate = 44100, size_t limitFrames = 44100 * 60)
      : rate_(rate), limit_(limitFrames) {}
  uint32_t sampleRate() const override { return rate_; }
  void write(const int16_t* samples, size_t frames) override {
    written_ += frames;
    size_t keep = frames;
    const size_t have = samples_.size() / 2;
    if (have + keep > limit_) keep = limit_ > have ? limit_ - have : 0;
    samples_.insert(samples_.end(), samples, samples + keep * 2);
  }
  const std::vector<int16_t>& samples() const { return samples_; }
  size_t framesWritten() const { return written_; }
  void clear() {
    samples_.clear();
    written_ = 0;
  }

 private:
  uint32_t rate_;
  size_t limit_;
  size_t written_ = 0;
  std::vector<int16_t> samples_;
};

}  // namespace sound
}  // namespace swf
