// Where decoded sound goes: OpenAL Soft when a device opens, else a silent output that keeps
// the same timing (sounds "play" for their length), so headless machines and CI run the same
// code. Main thread only.
#pragma once

#include <memory>
#include <string>

namespace engine {

struct PcmData;

class AudioOutput {
 public:
  using Buffer = unsigned;  // 0: none
  using Voice = unsigned;   // 0: none

  virtual ~AudioOutput() = default;

  // OpenAL Soft (its own null driver when the machine has no sound device and none was chosen
  // through ALSOFT_DRIVERS); the silent output when OpenAL cannot open a device or
  // GAME_AUDIO_OUTPUT=null is set.
  static std::unique_ptr<AudioOutput> open();
  static std::unique_ptr<AudioOutput> openSilent();

  // "openal: <device>" or "silent".
  virtual std::string name() const = 0;
  // Uploads PCM; 0 with a log line on failure.
  virtual Buffer createBuffer(const PcmData& pcm) = 0;
  virtual void deleteBuffer(Buffer buffer) = 0;
  // Starts the buffer from its beginning; 0 with a log line when no voice is free.
  virtual Voice play(Buffer buffer, bool loop, float gain) = 0;
  virtual void pause(Voice voice) = 0;
  virtual void resume(Voice voice) = 0;
  // Stops and frees the voice.
  virtual void stop(Voice voice) = 0;
  virtual void setGain(Voice voice, float gain) = 0;
  // A voice that is not looping and has played to its end.
  virtual bool isFinished(Voice voice) const = 0;
};

}  // namespace engine
