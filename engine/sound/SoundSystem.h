// The process's one sound output and mixer, opened on first use and moved on with the engine's
// clock. Main thread only.
#pragma once

#include <string>

namespace engine {
namespace sound {

class Mixer;

class SoundSystem {
 public:
  enum class OutputChoice {
    Automatic,  // the sound device when the machine has one, else silent
    Silent,     // no device is opened
  };

  // Picks the output for the next open; GAME_AUDIO_OUTPUT=null in the environment also asks
  // for silence. Has no effect on an output that is already open.
  static void setOutputChoice(OutputChoice choice);

  // The shared mixer, opening the output on first use: OpenAL Soft's default device when a
  // sound card or sound server is there (or the user chose OpenAL drivers through
  // ALSOFT_DRIVERS), else, or when the device does not open, the silent output (logged).
  static Mixer& mixer();
  // Whether the shared mixer is open (nothing is opened by asking).
  static bool isOpen();
  // Mixes the time passed on engine::Clock since the last pump (the first pump after opening
  // starts the count). Called once per frame by the director; does nothing when not open.
  static void pump();
  // Stops every voice and closes the output; the next mixer() opens again. Whoever holds
  // voice ids or the mixer reference must drop them first.
  static void close();
  // The open output's name ("openal: ...", "silent"), or empty.
  static std::string outputName();
};

}  // namespace sound
}  // namespace engine
