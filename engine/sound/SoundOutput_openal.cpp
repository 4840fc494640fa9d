// OpenAL Soft output: one context on the default device, the mix queued on one streaming
// source. The only place of the tree that opens an OpenAL device.
#include <AL/al.h>
#include <AL/alc.h>

#include <vector>

#include "engine/sound/PeriodBuffer.h"
#include "engine/sound/SoundOutput.h"

namespace engine {
namespace sound {
namespace {

// Eight queued periods of a 60th of a second each: about 130 ms.
constexpr int kBuffers = 8;
constexpr uint32_t kPeriodsPerSecond = 60;

class OpenAlOutput : public SoundOutput {
 public:
  OpenAlOutput(ALCdevice* device, ALCcontext* context, uint32_t rate)
      : device_(device), context_(context), rate_(rate), periods_(rate / kPeriodsPerSecond) {}
  ~OpenAlOutput() override {
    if (source_) {
      alSourceStop(source_);
      alSourcei(source_, AL_BUFFER, 0);
      alDeleteSources(1, &source_);
    }
    if (!all_.empty()) alDeleteBuffers(ALsizei(all_.size()), all_.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }
  OpenAlOutput(const OpenAlOutput&) = delete;
  OpenAlOutput& operator=(const OpenAlOutput&) = delete;

  bool start() {
    alGetError();
    alGenSources(1, &source_);
    all_.resize(kBuffers);
    alGenBuffers(kBuffers, all_.data());
    free_ = all_;
    return alGetError() == AL_NO_ERROR && source_ != 0;
  }

  uint32_t sampleRate() const override { return rate_; }

  std::string name() const override {
    const ALCchar* n = alcGetString(device_, ALC_DEVICE_SPECIFIER);
    return std::string("openal: ") + (n ? n : "?");
  }

  // The mix arrives in as many frames as time elapsed and is queued in periods of one length,
  // so each buffer keeps its storage (OpenAL reallocates a buffer whose size changes); the rest
  // of a write waits for the next. When every buffer is still queued the device is behind; the
  // period is dropped instead of growing the delay.
  void write(const int16_t* samples, size_t frames) override {
    if (frames == 0) return;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
      ALuint b = 0;
      alSourceUnqueueBuffers(source_, 1, &b);
      free_.push_back(b);
    }
    while (periods_.fill(samples, frames)) queue(periods_.period());
  }

 private:
  void queue(const int16_t* period) {
    if (free_.empty()) return;
    ALuint buffer = free_.back();
    free_.pop_back();
    alBufferData(buffer, AL_FORMAT_STEREO16, period, ALsizei(periods_.periodFrames() * 4),
                 ALsizei(rate_));
    alSourceQueueBuffers(source_, 1, &buffer);
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(source_);
  }

  ALCdevice* device_;
  ALCcontext* context_;
  uint32_t rate_;
  ALuint source_ = 0;
  std::vector<ALuint> all_;
  std::vector<ALuint> free_;
  PeriodBuffer periods_;
};

}  // namespace

std::unique_ptr<SoundOutput> openDeviceOutput(std::string& error, uint32_t rate) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    error = "no OpenAL device";
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    error = "no OpenAL context";
    return nullptr;
  }
  auto out = std::make_unique<OpenAlOutput>(device, context, rate);
  if (!out->start()) {
    error = "OpenAL source or buffers could not be made";
    return nullptr;
  }
  return out;
}

}  // namespace sound
}  // namespace engine
