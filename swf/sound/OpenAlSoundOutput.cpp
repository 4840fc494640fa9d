// OpenAL Soft streaming output of the player's mix.
#include "swf/sound/OpenAlSoundOutput.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace swf {
namespace sound {

namespace {
constexpr int kBuffers = 8;
}

std::unique_ptr<OpenAlSoundOutput> OpenAlSoundOutput::open(std::string& error, uint32_t rate) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) device = alcOpenDevice("No Output");  // OpenAL Soft's null backend
  if (!device) {
    error = "no OpenAL device (not even the null output)";
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    error = "OpenAL context creation failed";
    return nullptr;
  }
  std::unique_ptr<OpenAlSoundOutput> out(new OpenAlSoundOutput());
  out->rate_ = rate;
  out->device_ = device;
  out->context_ = context;
  const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
  out->deviceName_ = name ? name : "";
  alcMakeContextCurrent(context);
  ALuint source = 0;
  alGenSources(1, &source);
  out->source_ = source;
  out->all_.resize(kBuffers);
  alGenBuffers(kBuffers, out->all_.data());
  out->free_ = out->all_;
  if (alGetError() != AL_NO_ERROR) {
    error = "OpenAL source or buffers could not be made";
    return nullptr;
  }
  return out;
}

OpenAlSoundOutput::~OpenAlSoundOutput() {
  ALCcontext* context = static_cast<ALCcontext*>(context_);
  if (context) {
    alcMakeContextCurrent(context);
    if (source_) {
      alSourceStop(source_);
      alSourcei(source_, AL_BUFFER, 0);
      alDeleteSources(1, &source_);
    }
    if (!all_.empty()) alDeleteBuffers(ALsizei(all_.size()), all_.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
  }
  if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
}

void OpenAlSoundOutput::write(const int16_t* samples, size_t frames) {
  if (!source_ || frames == 0) return;
  alcMakeContextCurrent(static_cast<ALCcontext*>(context_));
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0) {
    ALuint b = 0;
    alSourceUnqueueBuffers(source_, 1, &b);
    free_.push_back(b);
  }
  if (free_.empty()) return;
  ALuint buffer = free_.back();
  free_.pop_back();
  alBufferData(buffer, AL_FORMAT_STEREO16, samples, ALsizei(frames * 4), ALsizei(rate_));
  alSourceQueueBuffers(source_, 1, &buffer);
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING) alSourcePlay(source_);
}

}  // namespace sound
}  // namespace swf
