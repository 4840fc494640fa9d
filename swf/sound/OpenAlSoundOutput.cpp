// OpenAL Soft streaming output of the player's mix.
#include "swf/sound/OpenAlSoundOutput.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace swf {
namespace sound {

namespace {
// Feeds 16-bit stereo frames to a single OpenAL source from a fixed pool of buffers. open() makes
// the device, context, source and pool; after that write() moves buffers in a circle, from the
// free list to the source's queue and back once they have been played. When the whole pool is
// queued, a write is discarded, which bounds the delay: with 735 frames per write at 44100 Hz,
// eight buffers hold about 133 ms.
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
  // The object takes over device and context before the steps that can still fail, so the early
  // return below releases them through the destructor.
  std::unique_ptr<OpenAlSoundOutput> out(new OpenAlSoundOutput());
  out->rate_ = rate;
  out->device_ = device;
  out->context_ = context;
  const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
  out->deviceName_ = name ? name : "";
  ALCcontext* previous = alcGetCurrentContext();
  alcMakeContextCurrent(context);
  ALuint source = 0;
  alGenSources(1, &source);
  out->source_ = source;
  out->all_.resize(kBuffers);
  alGenBuffers(kBuffers, out->all_.data());
  out->free_ = out->all_;
  // The error state belongs to the current context, so it is read before the previous one is put
  // back. One check covers both the source and the buffers.
  const bool ok = alGetError() == AL_NO_ERROR;
  alcMakeContextCurrent(previous);
  if (!ok) {
    error = "OpenAL source or buffers could not be made";
    return nullptr;
  }
  return out;
}

// Teardown runs in dependency order: a buffer still attached to a source cannot be deleted, and
// the context has to go before its device is closed.
OpenAlSoundOutput::~OpenAlSoundOutput() {
  ALCcontext* context = static_cast<ALCcontext*>(context_);
  if (context) {
    ALCcontext* previous = alcGetCurrentContext();
    alcMakeContextCurrent(context);
    if (source_) {
      alSourceStop(source_);
      alSourcei(source_, AL_BUFFER, 0);
      alDeleteSources(1, &source_);
    }
    if (!all_.empty()) alDeleteBuffers(ALsizei(all_.size()), all_.data());
    // If ours was already current, nothing is made current instead, since the context is about to
    // be destroyed.
    alcMakeContextCurrent(previous == context ? nullptr : previous);
    alcDestroyContext(context);
  }
  if (device_) alcCloseDevice(static_cast<ALCdevice*>(device_));
}

// The current OpenAL context is process-wide and the engine's own audio may use another one:
// every call here makes ours current and puts the previous one back.
class ContextScope {
 public:
  explicit ContextScope(ALCcontext* ours) : previous_(alcGetCurrentContext()) {
    if (previous_ != ours) alcMakeContextCurrent(ours);
    ours_ = ours;
  }
  ~ContextScope() {
    if (previous_ != ours_) alcMakeContextCurrent(previous_);
  }

 private:
  ALCcontext* previous_;
  ALCcontext* ours_ = nullptr;
};

void OpenAlSoundOutput::write(const int16_t* samples, size_t frames) {
  if (!source_ || frames == 0) return;
  ContextScope scope(static_cast<ALCcontext*>(context_));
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
  // A frame is 4 bytes, two channels of 16 bits. OpenAL copies the data, so the caller may reuse
  // samples afterwards.
  alBufferData(buffer, AL_FORMAT_STEREO16, samples, ALsizei(frames * 4), ALsizei(rate_));
  alSourceQueueBuffers(source_, 1, &buffer);
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  // The source stops by itself when its queue runs dry, so it is started again here as well as on
  // the first write.
  if (state != AL_PLAYING) alSourcePlay(source_);
}

}  // namespace sound
}  // namespace swf
