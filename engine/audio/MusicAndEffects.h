// Sound effects and background music, the engine's sound player that scripts reach through
// getInstance. Files are found through FileUtils and decoded whole (MP3, WAV, Ogg, FLAC);
// effects stay cached by path until unloaded. Every sound is a voice of the shared mixer
// (engine/sound), heard on the sound device or kept in time on the silent output. A file that
// is missing or cannot be decoded is a log line and no sound. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace engine {

namespace sound {
struct Pcm;
}

class MusicAndEffects {
 public:
  enum class State { Stopped, Playing, Paused };

  // Opens the shared sound output on first use.
  static MusicAndEffects* getInstance();
  // Shuts the player down: stops its sounds and frees them. The next getInstance() starts a
  // new one.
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
  bool willPlayBackgroundMusic() const { return musicPcm_ != nullptr; }
  bool isBackgroundMusicPlaying() const;
  State backgroundMusicState() const;
  float getBackgroundMusicVolume() const;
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
  float getEffectsVolume() const;
  void setEffectsVolume(float volume);

  // The output in use ("openal: ..." or "silent").
  std::string outputName() const;

 private:
  MusicAndEffects();
  ~MusicAndEffects();
  // The cached sound of an effect file, loading it on first use; null when it cannot be loaded.
  std::shared_ptr<const sound::Pcm> effectSound(const std::string& fullPath);
  // Forgets effects that have played to their end.
  void reapFinished();
  bool isEffect(unsigned id) const { return effects_.count(id) != 0; }

  std::map<std::string, std::shared_ptr<const sound::Pcm>> sounds_;  // full path -> samples
  std::map<unsigned, std::string> effects_;  // voice id of a playing effect -> its full path

  std::string musicPath_;
  std::shared_ptr<const sound::Pcm> musicPcm_;
  unsigned musicVoice_ = 0;
  bool musicLoop_ = false;
};

}  // namespace engine
