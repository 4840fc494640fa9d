// Sound effects and background music. Files are found through FileUtils and decoded whole (MP3,
// WAV, OGG, FLAC); effects stay cached by path until unloaded. Output goes to OpenAL Soft, or
// to a silent output that keeps time when no device exists (see AudioOutput). A file that is
// missing or cannot be decoded is a log line and no sound. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace engine {

class AudioOutput;

class SimpleAudioEngine {
 public:
  enum class State { Stopped, Playing, Paused };

  // Opens the output on first use.
  static SimpleAudioEngine* getInstance();
  // Shuts the sound player down: stops everything, frees the sounds, closes the device. The
  // next getInstance() starts a new one.
  static void end();

  // --- background music (one track at a time) -------------------------------------------
  void preloadBackgroundMusic(const std::string& path);
  // Replaces the current track. Nothing plays when the file cannot be loaded.
  void playBackgroundMusic(const std::string& path, bool loop = false);
  // releaseData also drops the decoded track.
  void stopBackgroundMusic(bool releaseData = false);
  // Pausing music that is not playing, or resuming music that is not paused, does nothing.
  void pauseBackgroundMusic();
  void resumeBackgroundMusic();
  // Restarts the current track from its beginning, when there is one.
  void rewindBackgroundMusic();
  // A track is loaded (playing, paused or stopped).
  bool willPlayBackgroundMusic() const { return musicBuffer_ != 0; }
  bool isBackgroundMusicPlaying();
  State backgroundMusicState();
  float getBackgroundMusicVolume() const { return musicVolume_; }
  // 0..1 (clamped).
  void setBackgroundMusicVolume(float volume);

  // --- effects --------------------------------------------------------------------------
  // Plays a file once or looped; returns its id (never 0), or 0 with a log line when the file
  // cannot be loaded or no voice is free.
  unsigned playEffect(const std::string& path, bool loop = false);
  void pauseEffect(unsigned id);
  void resumeEffect(unsigned id);
  void stopEffect(unsigned id);
  void pauseAllEffects();
  // Resumes every paused effect.
  void resumeAllEffects();
  void stopAllEffects();
  // Playing or Paused until the effect ends (not looped) or is stopped; Stopped for ids not
  // known.
  State effectState(unsigned id);
  void preloadEffect(const std::string& path);
  // Stops the effects playing the file and drops its decoded sound.
  void unloadEffect(const std::string& path);
  float getEffectsVolume() const { return effectsVolume_; }
  void setEffectsVolume(float volume);

  // The output in use ("openal: ..." or "silent").
  std::string outputName() const;

 private:
  SimpleAudioEngine();
  ~SimpleAudioEngine();
  // The cached buffer of an effect file, loading it on first use; 0 when it cannot be loaded.
  unsigned effectBuffer(const std::string& path);
  unsigned loadBuffer(const std::string& path);
  // Forgets effects that have played to their end.
  void reapFinished();

  struct Effect {
    unsigned voice;
    std::string path;  // full path, the key of its buffer
    bool paused;
  };

  std::unique_ptr<AudioOutput> output_;
  std::map<std::string, unsigned> buffers_;  // full path → buffer
  std::map<unsigned, Effect> effects_;       // id → playing effect
  unsigned nextEffectId_ = 1;
  float effectsVolume_ = 1;

  std::string musicPath_;
  unsigned musicBuffer_ = 0;
  unsigned musicVoice_ = 0;
  bool musicPaused_ = false;
  bool musicLoop_ = false;
  float musicVolume_ = 1;
};

}  // namespace engine
