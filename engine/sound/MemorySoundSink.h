// A sound output that keeps every frame written to it: the test sink, and a way for tools to
// capture what the mixer makes. Memory grows with what is written; `limitFrames` caps it (later
// frames are counted but dropped).
#pragma once

#include <vector>

#include "engine/sound/SoundOutput.h"

namespace engine {
namespace sound {

class MemorySoundSink : public SoundOutput {
 public:
  explicit MemorySoundSink(uint32_t rate = 44100, size_t limitFrames = 44100 * 60)
      : rate_(rate), limit_(limitFrames) {}
  uint32_t sampleRate() const override { return rate_; }
  std::string name() const override { return "memory"; }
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
}  // namespace engine
