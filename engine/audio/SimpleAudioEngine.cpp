// Effect and music bookkeeping over the audio output.
#include "engine/audio/SimpleAudioEngine.h"

#include <vector>

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioOutput.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"

namespace engine {
namespace {

// Keeps the books for effects and one music track over an AudioOutput, which deals only in buffers
// and voices. A name is resolved to a full path, decoded into a buffer and played as a voice;
// effect buffers are shared through a map by path, while music owns a single buffer. Voices that
// end by themselves must still be stopped to give them back to the output, which reapFinished()
// does for effects and backgroundMusicState() for music. Before a buffer is deleted, the voices
// playing it are stopped.
SimpleAudioEngine* g_engine = nullptr;

// Limits the value to 0..1: 1.5 gives 1 and -0.2 gives 0. NaN fails both comparisons and gives 0
// as well.
float clampVolume(float v) { return v > 1 ? 1 : (v >= 0 ? v : 0); }

}  // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
  if (!g_engine) g_engine = new SimpleAudioEngine();
  return g_engine;
}

void SimpleAudioEngine::end() {
  delete g_engine;
  g_engine = nullptr;
}

SimpleAudioEngine::SimpleAudioEngine() : output_(AudioOutput::open()) {
  log("SimpleAudioEngine: output %s", output_->name().c_str());
}

SimpleAudioEngine::~SimpleAudioEngine() {
  stopAllEffects();
  stopBackgroundMusic(true);
  // Effects and music are already stopped here. output_ is destroyed after this body, so it can
  // still take the deletes.
  for (auto& entry : buffers_) output_->deleteBuffer(entry.second);
  buffers_.clear();
}

std::string SimpleAudioEngine::outputName() const { return output_->name(); }

// A failed decode and a refusal by the output both give 0, but only the refusal is logged here.
// The decoded samples are dropped on return.
unsigned SimpleAudioEngine::loadBuffer(const std::string& full) {
  PcmData pcm;
  if (!AudioDecoder::decodeFile(full, &pcm)) return 0;
  unsigned buffer = output_->createBuffer(pcm);
  if (!buffer) log("SimpleAudioEngine: cannot play %s", full.c_str());
  return buffer;
}

unsigned SimpleAudioEngine::effectBuffer(const std::string& full) {
  auto it = buffers_.find(full);
  if (it != buffers_.end()) return it->second;
  unsigned buffer = loadBuffer(full);
  if (buffer) buffers_[full] = buffer;
  return buffer;
}

void SimpleAudioEngine::reapFinished() {
  for (auto it = effects_.begin(); it != effects_.end();) {
    // A paused effect is kept without asking the output, since it can still be resumed.
    if (!it->second.paused && output_->isFinished(it->second.voice)) {
      output_->stop(it->second.voice);
      it = effects_.erase(it);
    } else {
      ++it;
    }
  }
}

// --- background music -----------------------------------------------------------------------

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& path) {
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  if (full == musicPath_ && musicBuffer_) return;
  // The old track goes before the new one is decoded, so a failed load leaves no music loaded.
  stopBackgroundMusic(true);
  musicBuffer_ = loadBuffer(full);
  if (musicBuffer_)
    musicPath_ = full;
  else
    log("SimpleAudioEngine: background music %s not loaded", path.c_str());
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
  preloadBackgroundMusic(path);
  if (!musicBuffer_) return;
  if (musicVoice_) output_->stop(musicVoice_);
  musicLoop_ = loop;
  musicPaused_ = false;
  musicVoice_ = output_->play(musicBuffer_, loop, musicVolume_);
}

void SimpleAudioEngine::stopBackgroundMusic(bool releaseData) {
  if (musicVoice_) output_->stop(musicVoice_);
  musicVoice_ = 0;
  musicPaused_ = false;
  if (releaseData && musicBuffer_) {
    output_->deleteBuffer(musicBuffer_);
    musicBuffer_ = 0;
    musicPath_.clear();
  }
}

void SimpleAudioEngine::pauseBackgroundMusic() {
  // Asking for the state also gives back a track that has just ended, so its voice is not marked
  // paused.
  if (backgroundMusicState() != State::Playing) return;
  output_->pause(musicVoice_);
  musicPaused_ = true;
}

void SimpleAudioEngine::resumeBackgroundMusic() {
  if (!musicVoice_ || !musicPaused_) return;
  output_->resume(musicVoice_);
  musicPaused_ = false;
}

void SimpleAudioEngine::rewindBackgroundMusic() {
  if (!musicBuffer_) return;
  if (musicVoice_) output_->stop(musicVoice_);
  musicPaused_ = false;
  musicVoice_ = output_->play(musicBuffer_, musicLoop_, musicVolume_);
}

SimpleAudioEngine::State SimpleAudioEngine::backgroundMusicState() {
  if (!musicVoice_) return State::Stopped;
  if (musicPaused_) return State::Paused;
  // A finished voice is stopped and its id zeroed, so later calls do not touch it. The buffer
  // stays, which lets rewindBackgroundMusic() start the track again.
  if (output_->isFinished(musicVoice_)) {
    output_->stop(musicVoice_);
    musicVoice_ = 0;
    return State::Stopped;
  }
  return State::Playing;
}

bool SimpleAudioEngine::isBackgroundMusicPlaying() {
  return backgroundMusicState() == State::Playing;
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume) {
  // Kept even when no track is playing, because the next play() starts at this gain.
  musicVolume_ = clampVolume(volume);
  if (musicVoice_) output_->setGain(musicVoice_, musicVolume_);
}

// --- effects --------------------------------------------------------------------------------

unsigned SimpleAudioEngine::playEffect(const std::string& path, bool loop) {
  // Gives ended voices back before asking for a new one, which matters when the output limits how
  // many can exist.
  reapFinished();
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  unsigned buffer = effectBuffer(full);
  if (!buffer) {
    log("SimpleAudioEngine: effect %s not played", path.c_str());
    return 0;
  }
  unsigned voice = output_->play(buffer, loop, effectsVolume_);
  if (!voice) return 0;
  unsigned id = nextEffectId_++;
  // After the largest unsigned value the increment wraps to 0, and counting goes on from 1.
  if (nextEffectId_ == 0) nextEffectId_ = 1;  // 0 means "no effect"
  effects_[id] = Effect{voice, full, false};
  return id;
}

void SimpleAudioEngine::pauseEffect(unsigned id) {
  auto it = effects_.find(id);
  if (it == effects_.end() || it->second.paused) return;
  // An ended effect must not be marked paused: reapFinished() skips paused entries and would hold
  // on to its voice.
  if (output_->isFinished(it->second.voice)) return;
  output_->pause(it->second.voice);
  it->second.paused = true;
}

void SimpleAudioEngine::resumeEffect(unsigned id) {
  auto it = effects_.find(id);
  if (it == effects_.end() || !it->second.paused) return;
  output_->resume(it->second.voice);
  it->second.paused = false;
}

void SimpleAudioEngine::stopEffect(unsigned id) {
  auto it = effects_.find(id);
  if (it == effects_.end()) return;
  output_->stop(it->second.voice);
  effects_.erase(it);
}

void SimpleAudioEngine::pauseAllEffects() {
  reapFinished();
  // pauseEffect() changes an entry but neither adds nor removes one, so the loop's iterator stays
  // valid.
  for (auto& entry : effects_) pauseEffect(entry.first);
}

void SimpleAudioEngine::resumeAllEffects() {
  for (auto& entry : effects_) resumeEffect(entry.first);
}

void SimpleAudioEngine::stopAllEffects() {
  for (auto& entry : effects_) output_->stop(entry.second.voice);
  effects_.clear();
}

SimpleAudioEngine::State SimpleAudioEngine::effectState(unsigned id) {
  reapFinished();
  auto it = effects_.find(id);
  if (it == effects_.end()) return State::Stopped;
  return it->second.paused ? State::Paused : State::Playing;
}

void SimpleAudioEngine::preloadEffect(const std::string& path) {
  if (!effectBuffer(FileUtils::getInstance()->fullPathForFilename(path)))
    log("SimpleAudioEngine: effect %s not loaded", path.c_str());
}

void SimpleAudioEngine::unloadEffect(const std::string& path) {
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  // Paused effects are stopped too, so no voice started here still uses the buffer when it is
  // deleted below.
  for (auto it = effects_.begin(); it != effects_.end();) {
    if (it->second.path == full) {
      output_->stop(it->second.voice);
      it = effects_.erase(it);
    } else {
      ++it;
    }
  }
  auto buffer = buffers_.find(full);
  if (buffer == buffers_.end()) return;
  output_->deleteBuffer(buffer->second);
  buffers_.erase(buffer);
}

void SimpleAudioEngine::setEffectsVolume(float volume) {
  effectsVolume_ = clampVolume(volume);
  // Paused effects are included, so they resume at the new volume; later effects take it from
  // effectsVolume_.
  for (auto& entry : effects_) output_->setGain(entry.second.voice, effectsVolume_);
}

}  // namespace engine
