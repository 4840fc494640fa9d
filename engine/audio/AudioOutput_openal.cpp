// OpenAL Soft output: one AL buffer per decoded sound, one AL source per playing voice.
#include <AL/al.h>
#include <AL/alc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioOutput.h"
#include "engine/base/Log.h"

namespace engine {
namespace {

// Plays decoded sounds through OpenAL, or falls back to the silent output when no device or
// context can be had. open() settles the driver setting, opens the device, makes a context current
// and hands both to the output object, which gives them up in reverse order. A sound goes through
// createBuffer() once and through play() as often as wanted. Each voice is its own source and
// counts against the limit below until stop() is called, even when it has ended by itself. A
// buffer can be deleted only after the voices using it are stopped.
constexpr int kMaxVoices = 64;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Without any sound server or card, OpenAL's default backends only fail noisily; choose its
// null driver before its first call reads the setting (a choice made by the user wins).
void preferNullDriverWithoutSoundDevice() {
  if (std::getenv("ALSOFT_DRIVERS")) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A sound server counts as present when PULSE_SERVER is set or a socket exists in the runtime
  // directory: with XDG_RUNTIME_DIR=/run/user/1000 that is /run/user/1000/pulse/native or
  // /run/user/1000/pipewire-0.
  bool server =
      std::getenv("PULSE_SERVER") || (runtime && (exists(std::string(runtime) + "/pulse/native") ||
                                                  exists(std::string(runtime) + "/pipewire-0")));
  if (!server && !exists("/dev/snd")) setenv("ALSOFT_DRIVERS", "null", 0);
}

class OpenALOutput : public AudioOutput {
 public:
  OpenALOutput(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}
  ~OpenALOutput() override {
    // A context must stop being current before it is destroyed, and the device closes only once
    // its contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  std::string name() const override {
    const ALCchar* n = alcGetString(device_, ALC_DEVICE_SPECIFIER);
    return std::string("openal: ") + (n ? n : "?");
  }

  Buffer createBuffer(const PcmData& pcm) override {
    if (pcm.samples.empty() || (pcm.channels != 1 && pcm.channels != 2)) return 0;
    // Clears any error left by an earlier call, so that the check below speaks only for this
    // buffer.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, pcm.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                 pcm.samples.data(), static_cast<ALsizei>(pcm.samples.size() * sizeof(int16_t)),
                 pcm.sampleRate);
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) {
      log("AudioOutput: OpenAL refuses the sound (0x%04X)", err);
      if (buffer) alDeleteBuffers(1, &buffer);
      return 0;
    }
    return buffer;
  }

  void deleteBuffer(Buffer buffer) override {
    if (buffer) alDeleteBuffers(1, &buffer);
  }

  Voice play(Buffer buffer, bool loop, float gain) override {
    if (!buffer) return 0;
    if (voices_ >= kMaxVoices) {
      log("AudioOutput: all %d voices are playing; sound dropped", kMaxVoices);
      return 0;
    }
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR || !source) {
      log("AudioOutput: no OpenAL source free; sound dropped");
      return 0;
    }
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, gain);
    alSourcePlay(source);
    ++voices_;
    return source;
  }

  void pause(Voice voice) override { alSourcePause(voice); }

  void resume(Voice voice) override {
    ALint state = 0;
    // alSourcePlay on a source that is still playing would restart it from the beginning, so only
    // a paused one is played on.
    alGetSourcei(voice, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) alSourcePlay(voice);
  }

  // Call it once for each voice that play() returned, ended or not: it gives the source back and
  // frees a place under kMaxVoices.
  void stop(Voice voice) override {
    if (!voice) return;
    alSourceStop(voice);
    alSourcei(voice, AL_BUFFER, 0);
    alDeleteSources(1, &voice);
    --voices_;
  }

  void setGain(Voice voice, float gain) override { alSourcef(voice, AL_GAIN, gain); }

  bool isFinished(Voice voice) const override {
    ALint state = 0;
    alGetSourcei(voice, AL_SOURCE_STATE, &state);
    // A paused source reports AL_PAUSED, so it does not count as finished.
    return state == AL_STOPPED;
  }

 private:
  ALCdevice* device_;
  ALCcontext* context_;
  int voices_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open() {
  const char* forced = std::getenv("GAME_AUDIO_OUTPUT");
  if (forced && std::string(forced) == "null") return openSilent();
  preferNullDriverWithoutSoundDevice();
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    log("AudioOutput: no OpenAL device; sound is silent");
    return openSilent();
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    log("AudioOutput: no OpenAL context; sound is silent");
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return openSilent();
  }
  return std::make_unique<OpenALOutput>(device, context);
}

}  // namespace engine
