// Decoded sound: interleaved signed 16-bit samples with their rate and channel count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {
namespace sound {

struct Pcm {
  uint32_t rate = 44100;         // frames per second
  int channels = 1;              // 1 or 2
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
  double seconds() const { return rate > 0 ? double(frames()) / rate : 0; }
};

// Longest sound held in memory: ten minutes at 48 kHz.
constexpr size_t kMaxPcmFrames = size_t(48000) * 600;

}  // namespace sound
}  // namespace engine
