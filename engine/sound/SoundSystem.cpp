// Choice and life of the one output, and the clock-driven pump of the shared mixer.
#include "engine/sound/SoundSystem.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/sound/Mixer.h"
#include "engine/sound/SoundOutput.h"

namespace engine {
namespace sound {
namespace {

struct Shared {
  std::unique_ptr<SoundOutput> output;
  std::unique_ptr<Mixer> mixer;
  double lastPump = 0;
  SoundSystem::OutputChoice choice = SoundSystem::OutputChoice::Automatic;
};

Shared& shared() {
  static Shared* s = new Shared();  // never destroyed: voices may be touched up to exit
  return *s;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Without a sound server or card OpenAL's default backends only fail noisily, so the device
// is not tried at all; a driver list the user set through ALSOFT_DRIVERS is honoured.
bool machineHasSoundDevice() {
  if (std::getenv("ALSOFT_DRIVERS")) return true;
  if (std::getenv("PULSE_SERVER")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && (exists(std::string(runtime) + "/pulse/native") ||
                  exists(std::string(runtime) + "/pipewire-0")))
    return true;
  return exists("/dev/snd");
}

std::unique_ptr<SoundOutput> openOutput(SoundSystem::OutputChoice choice) {
  const char* forced = std::getenv("GAME_AUDIO_OUTPUT");
  if (choice == SoundSystem::OutputChoice::Silent || (forced && std::string(forced) == "null"))
    return openSilentOutput();
  if (!machineHasSoundDevice()) {
    log("SoundSystem: no sound device; sound is silent");
    return openSilentOutput();
  }
  std::string error;
  std::unique_ptr<SoundOutput> device = openDeviceOutput(error);
  if (device) return device;
  log("SoundSystem: %s; sound is silent", error.c_str());
  return openSilentOutput();
}

}  // namespace

void SoundSystem::setOutputChoice(OutputChoice choice) { shared().choice = choice; }

Mixer& SoundSystem::mixer() {
  Shared& s = shared();
  if (!s.mixer) {
    s.output = openOutput(s.choice);
    s.mixer = std::make_unique<Mixer>(*s.output);
    s.lastPump = Clock::now();
    log("SoundSystem: output %s", s.output->name().c_str());
  }
  return *s.mixer;
}

bool SoundSystem::isOpen() { return shared().mixer != nullptr; }

void SoundSystem::pump() {
  Shared& s = shared();
  if (!s.mixer) return;
  const double now = Clock::now();
  const double elapsed = now - s.lastPump;
  s.lastPump = now;
  s.mixer->advance(elapsed);
}

void SoundSystem::close() {
  Shared& s = shared();
  s.mixer.reset();
  s.output.reset();
}

std::string SoundSystem::outputName() {
  const Shared& s = shared();
  return s.output ? s.output->name() : std::string();
}

}  // namespace sound
}  // namespace engine
