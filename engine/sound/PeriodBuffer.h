// Cuts a stream of stereo 16-bit frames arriving in writes of any length into periods of one
// fixed length: a device queue whose buffers always hold the same size keeps their storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {
namespace sound {

class PeriodBuffer {
 public:
  explicit PeriodBuffer(size_t periodFrames);

  // Takes frames from `samples` (advancing it and lowering `frames`) until a period is full or
  // nothing is left; true when a period is full, which period() then holds until the next call.
  // Call again with what is left until it returns false: the rest waits for the next write.
  bool fill(const int16_t*& samples, size_t& frames);
  const int16_t* period() const { return data_.data(); }
  size_t periodFrames() const { return period_; }

 private:
  size_t period_;
  size_t staged_ = 0;
  std::vector<int16_t> data_;  // one period, interleaved left, right
};

}  // namespace sound
}  // namespace engine
