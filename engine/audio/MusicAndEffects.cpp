// Effect and music bookkeeping over the shared mixer: effects and music are voices on their
// own buses, so each volume is one bus gain.
#include "engine/audio/MusicAndEffects.h"

#include <vector>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/sound/Mixer.h"
#include "engine/sound/SoundDecoder.h"
#include "engine/sound/SoundSystem.h"

namespace engine {
namespace {

// Plays effects and one music track as voices of the shared mixer, from samples decoded whole.
// Both follow the same path: the name is resolved to a full path, the samples are loaded or found
// again, and the mixer returns a voice id that later calls use. Effect samples stay in one map by
// full path and started effects in another by voice id, while music keeps one sample pointer and
// one voice. The mixer decides whether a voice is still active, so an id kept here can outlive its
// sound until it is checked.
MusicAndEffects* g_player = nullptr;

sound::Mixer& mixer() { return sound::SoundSystem::mixer(); }

// Read through the file utilities' source, so sounds packed in an archive play as well as
// sounds on disk.
std::shared_ptr<const sound::Pcm> loadSound(const std::string& fullPath) {
  const std::vector<unsigned char> bytes = FileUtils::getInstance()->getDataFromFile(fullPath);
  if (bytes.empty()) return nullptr;
  auto pcm = std::make_shared<sound::Pcm>();
  if (!sound::decodeSoundData(bytes.data(), bytes.size(), *pcm, fullPath)) return nullptr;
  return pcm;
}

}  // namespace

MusicAndEffects* MusicAndEffects::getInstance() {
  if (!g_player) g_player = new MusicAndEffects();
  return g_player;
}

void MusicAndEffects::end() {
  delete g_player;
  g_player = nullptr;
}

MusicAndEffects::MusicAndEffects() {
  // A new player starts at full volume, whatever an ended one had set on the shared mixer.
  mixer().setBusGain(sound::Bus::Effects, 1);
  mixer().setBusGain(sound::Bus::Music, 1);
  log("MusicAndEffects: output %s", outputName().c_str());
}

MusicAndEffects::~MusicAndEffects() {
  stopAllEffects();
  stopBackgroundMusic(true);
}

std::string MusicAndEffects::outputName() const {
  mixer();
  return sound::SoundSystem::outputName();
}

// A failed load is not stored, so the next request for the same path tries the file again.
std::shared_ptr<const sound::Pcm> MusicAndEffects::effectSound(const std::string& full) {
  auto it = sounds_.find(full);
  if (it != sounds_.end()) return it->second;
  std::shared_ptr<const sound::Pcm> pcm = loadSound(full);
  if (pcm) sounds_[full] = pcm;
  return pcm;
}

void MusicAndEffects::reapFinished() {
  // The loop advances by hand because erasing invalidates the current iterator; erase() returns
  // the next one.
  for (auto it = effects_.begin(); it != effects_.end();) {
    if (mixer().isActive(it->first))
      ++it;
    else
      it = effects_.erase(it);
  }
}

// --- background music -----------------------------------------------------------------------

void MusicAndEffects::preloadBackgroundMusic(const std::string& path) {
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  // The same track, already loaded, is left alone even while it plays. A different one first
  // releases the old track, so a failed load leaves no track at all.
  if (full == musicPath_ && musicPcm_) return;
  stopBackgroundMusic(true);
  musicPcm_ = loadSound(full);
  if (musicPcm_)
    musicPath_ = full;
  else
    log("MusicAndEffects: background music %s not loaded", path.c_str());
}

// Starting goes through rewindBackgroundMusic(), which stops the previous voice, so asking for the
// current track again restarts it without decoding it anew.
void MusicAndEffects::playBackgroundMusic(const std::string& path, bool loop) {
  preloadBackgroundMusic(path);
  if (!musicPcm_) return;
  // Set before the rewind, which reads it to choose the loop count.
  musicLoop_ = loop;
  rewindBackgroundMusic();
}

void MusicAndEffects::stopBackgroundMusic(bool releaseData) {
  if (musicVoice_) mixer().stop(musicVoice_);
  musicVoice_ = 0;
  if (releaseData) {
    musicPcm_.reset();
    musicPath_.clear();
  }
}

void MusicAndEffects::pauseBackgroundMusic() {
  if (backgroundMusicState() == State::Playing) mixer().pause(musicVoice_);
}

void MusicAndEffects::resumeBackgroundMusic() {
  if (backgroundMusicState() == State::Paused) mixer().resume(musicVoice_);
}

void MusicAndEffects::rewindBackgroundMusic() {
  if (!musicPcm_) return;
  if (musicVoice_) mixer().stop(musicVoice_);
  sound::VoiceSettings settings;
  settings.bus = sound::Bus::Music;
  // A count of 0 repeats without end and 1 plays once; playEffect() uses the same values.
  settings.loops = musicLoop_ ? 0 : 1;
  musicVoice_ = mixer().play(musicPcm_, settings);
}

// A track that ends by itself leaves its id in musicVoice_, so a nonzero id proves nothing until
// the mixer confirms that the voice is active.
MusicAndEffects::State MusicAndEffects::backgroundMusicState() const {
  if (!musicVoice_ || !mixer().isActive(musicVoice_)) return State::Stopped;
  return mixer().isPaused(musicVoice_) ? State::Paused : State::Playing;
}

bool MusicAndEffects::isBackgroundMusicPlaying() const {
  return backgroundMusicState() == State::Playing;
}

float MusicAndEffects::getBackgroundMusicVolume() const {
  return mixer().busGain(sound::Bus::Music);
}

void MusicAndEffects::setBackgroundMusicVolume(float volume) {
  mixer().setBusGain(sound::Bus::Music, volume);
}

// --- effects --------------------------------------------------------------------------------

unsigned MusicAndEffects::playEffect(const std::string& path, bool loop) {
  reapFinished();
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  std::shared_ptr<const sound::Pcm> pcm = effectSound(full);
  if (!pcm) {
    log("MusicAndEffects: effect %s not played", path.c_str());
    return 0;
  }
  sound::VoiceSettings settings;
  settings.bus = sound::Bus::Effects;
  settings.loops = loop ? 0 : 1;
  // The mixer's voice id doubles as the effect id; 0 means that no voice was started, and it is
  // not recorded.
  const unsigned id = mixer().play(pcm, settings);
  if (id) effects_[id] = full;
  return id;
}

void MusicAndEffects::pauseEffect(unsigned id) {
  if (isEffect(id)) mixer().pause(id);
}

void MusicAndEffects::resumeEffect(unsigned id) {
  if (isEffect(id)) mixer().resume(id);
}

void MusicAndEffects::stopEffect(unsigned id) {
  // Music voices come from the same mixer, so this check also keeps the effect calls from acting
  // on the music's id.
  if (!isEffect(id)) return;
  mixer().stop(id);
  effects_.erase(id);
}

void MusicAndEffects::pauseAllEffects() {
  for (auto& entry : effects_) mixer().pause(entry.first);
}

void MusicAndEffects::resumeAllEffects() {
  for (auto& entry : effects_) mixer().resume(entry.first);
}

void MusicAndEffects::stopAllEffects() {
  for (auto& entry : effects_) mixer().stop(entry.first);
  effects_.clear();
}

MusicAndEffects::State MusicAndEffects::effectState(unsigned id) {
  // After reaping, an id still in the map had an active voice, so only paused or playing is left
  // to tell apart.
  reapFinished();
  if (!isEffect(id)) return State::Stopped;
  return mixer().isPaused(id) ? State::Paused : State::Playing;
}

void MusicAndEffects::preloadEffect(const std::string& path) {
  if (!effectSound(FileUtils::getInstance()->fullPathForFilename(path)))
    log("MusicAndEffects: effect %s not loaded", path.c_str());
}

void MusicAndEffects::unloadEffect(const std::string& path) {
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  for (auto it = effects_.begin(); it != effects_.end();) {
    if (it->second == full) {
      mixer().stop(it->first);
      it = effects_.erase(it);
    } else {
      ++it;
    }
  }
  // Drops only the cache's reference; the samples are freed when the last shared pointer to them
  // goes.
  sounds_.erase(full);
}

float MusicAndEffects::getEffectsVolume() const { return mixer().busGain(sound::Bus::Effects); }

void MusicAndEffects::setEffectsVolume(float volume) {
  mixer().setBusGain(sound::Bus::Effects, volume);
}

}  // namespace engine
