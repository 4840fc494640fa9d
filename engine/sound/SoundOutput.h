// Where the mixer's sound goes: interleaved 16-bit stereo frames at a fixed rate. The device
// output (OpenAL Soft) and the silent output implement it; so do test sinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {
namespace sound {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual uint32_t sampleRate() const = 0;
  // "openal: <device>", "silent", or a sink's own name.
  virtual std::string name() const = 0;
  // Takes `frames` stereo frames (2 * frames samples), once per mixer advance on the main
  // thread. The output copies what it keeps.
  virtual void write(const int16_t* samples, size_t frames) = 0;
};

// OpenAL Soft's default device, the mix queued on one streaming source. Null with `error` when
// no device or context opens.
std::unique_ptr<SoundOutput> openDeviceOutput(std::string& error, uint32_t rate = 44100);
// Takes the mix and drops it: the machine has no sound device, or silence was asked for. Time
// still passes as the mixer advances, so sounds end after their length.
std::unique_ptr<SoundOutput> openSilentOutput(uint32_t rate = 44100);

}  // namespace sound
}  // namespace engine
