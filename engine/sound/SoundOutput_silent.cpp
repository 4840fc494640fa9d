// The silent output: the mix is dropped; the mixer keeps time by how much it is asked to mix.
#include "engine/sound/SoundOutput.h"

namespace engine {
namespace sound {
namespace {

class SilentOutput : public SoundOutput {
 public:
  explicit SilentOutput(uint32_t rate) : rate_(rate) {}
  uint32_t sampleRate() const override { return rate_; }
  std::string name() const override { return "silent"; }
  void write(const int16_t*, size_t) override {}

 private:
  uint32_t rate_;
};

}  // namespace

std::unique_ptr<SoundOutput> openSilentOutput(uint32_t rate) {
  return std::make_unique<SilentOutput>(rate);
}

}  // namespace sound
}  // namespace engine
