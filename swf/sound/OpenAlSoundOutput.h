// Sound output through OpenAL Soft: the mix is queued on one streaming source. Without a sound
// card it falls back to OpenAL Soft's null device, so headless runs play into nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/sound/SoundOutput.h"

namespace swf {
namespace sound {

class OpenAlSoundOutput : public SoundOutput {
 public:
  // Opens the default device (or the null device). Null with `error` when neither opens.
  static std::unique_ptr<OpenAlSoundOutput> open(std::string& error, uint32_t rate = 44100);
  ~OpenAlSoundOutput() override;
  OpenAlSoundOutput(const OpenAlSoundOutput&) = delete;
  OpenAlSoundOutput& operator=(const OpenAlSoundOutput&) = delete;

  uint32_t sampleRate() const override { return rate_; }
  // Queues the frames; when more than a few buffers are waiting the oldest sound is late
  // anyway, so this write is dropped instead of growing the delay.
  void write(const int16_t* samples, size_t frames) override;
  const std::string& deviceName() const { return deviceName_; }

 private:
  OpenAlSoundOutput() = default;
  uint32_t rate_ = 44100;
  void* device_ = nullptr;
  void* context_ = nullptr;
  unsigned source_ = 0;
  std::vector<unsigned> free_;
  std::vector<unsigned> all_;
  std::string deviceName_;
};

}  // namespace sound
}  // namespace swf
