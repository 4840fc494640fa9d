// Fixed-length periods out of writes of any length.
#include "engine/sound/PeriodBuffer.h"

#include <algorithm>

namespace engine {
namespace sound {

PeriodBuffer::PeriodBuffer(size_t periodFrames)
    : period_(std::max<size_t>(periodFrames, 1)), data_(period_ * 2) {}

bool PeriodBuffer::fill(const int16_t*& samples, size_t& frames) {
  if (staged_ == period_) staged_ = 0;  // the full period was taken
  const size_t take = std::min(frames, period_ - staged_);
  std::copy_n(samples, take * 2, data_.begin() + std::ptrdiff_t(staged_ * 2));
  staged_ += take;
  samples += take * 2;
  frames -= take;
  return staged_ == period_;
}

}  // namespace sound
}  // namespace engine
