// The effect and music player over the shared mixer, on the silent output and on OpenAL Soft's
// null driver; time passes on a replaced engine clock, so nothing waits on the wall clock.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/MusicAndEffects.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/sound/SoundSystem.h"
#include "tests/support/MemoryFileSource.h"
#include "tests/support/sound/ToneFile.h"

using engine::MusicAndEffects;
using State = engine::MusicAndEffects::State;
using engine::test::outputDir;
using engine::test::writeTone;

namespace {

// The engine's state machine on the output the machine gives, and on the silent one.
class AudioEngineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    engine::Clock::setSource([this] { return now_; });
    engine::sound::SoundSystem::close();
    // Silent, or OpenAL Soft's null driver: the device path without a sound card.
    if (GetParam()) {
      setenv("GAME_AUDIO_OUTPUT", "null", 1);
    } else {
      unsetenv("GAME_AUDIO_OUTPUT");
      setenv("ALSOFT_DRIVERS", "null", 1);
    }
    ASSERT_TRUE(writeTone(shortTone_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.05));
    ASSERT_TRUE(writeTone(longTone_, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 2.0));
  }
  void TearDown() override {
    MusicAndEffects::end();
    engine::sound::SoundSystem::close();
    unsetenv("GAME_AUDIO_OUTPUT");
    engine::Clock::setSource(nullptr);
  }
  // Frames of 1/60 s on the engine clock, each ending with the director's pump.
  void play(double seconds) {
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      now_ += 1.0 / 60;
      engine::sound::SoundSystem::pump();
    }
  }
  // Per test case: CTest runs the cases in parallel processes.
  static std::string caseFile(const char* suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name()) + "_" + suffix;
    for (char& c : name)
      if (c == '/') c = '_';
    return outputDir() + "/" + name;
  }
  double now_ = 10;
  std::string shortTone_ = caseFile("short.wav");
  std::string longTone_ = caseFile("long.mp3");
};

TEST_P(AudioEngineTest, EffectsPlayOncePauseResumeAndLoop) {
  MusicAndEffects* audio = MusicAndEffects::getInstance();
  EXPECT_EQ(audio->outputName().rfind(GetParam() ? "silent" : "openal: ", 0), 0u);
  unsigned once = audio->playEffect(shortTone_);
  ASSERT_NE(once, 0u);
  play(0.02);  // the tone lasts 0.05 s
  EXPECT_EQ(audio->effectState(once), State::Playing);
  play(0.05);
  EXPECT_EQ(audio->effectState(once), State::Stopped);

  unsigned looped = audio->playEffect(shortTone_, true);
  unsigned other = audio->playEffect(longTone_);
  ASSERT_NE(looped, 0u);
  ASSERT_NE(other, 0u);
  EXPECT_NE(looped, other);
  audio->pauseAllEffects();
  EXPECT_EQ(audio->effectState(looped), State::Paused);
  EXPECT_EQ(audio->effectState(other), State::Paused);
  play(3);  // paused effects do not run out
  audio->resumeAllEffects();
  EXPECT_EQ(audio->effectState(looped), State::Playing);
  EXPECT_EQ(audio->effectState(other), State::Playing);
  // A looped effect outlives its length.
  play(0.15);
  EXPECT_EQ(audio->effectState(looped), State::Playing);
  audio->stopEffect(looped);
  EXPECT_EQ(audio->effectState(looped), State::Stopped);
  audio->stopAllEffects();
  EXPECT_EQ(audio->effectState(other), State::Stopped);
}

TEST_P(AudioEngineTest, BackgroundMusicPausesResumesAndStops) {
  MusicAndEffects* audio = MusicAndEffects::getInstance();
  // Resuming or pausing with no music does not start any.
  audio->resumeBackgroundMusic();
  audio->pauseBackgroundMusic();
  EXPECT_EQ(audio->backgroundMusicState(), State::Stopped);

  audio->playBackgroundMusic(longTone_, true);
  EXPECT_TRUE(audio->isBackgroundMusicPlaying());
  audio->pauseBackgroundMusic();
  EXPECT_EQ(audio->backgroundMusicState(), State::Paused);
  audio->resumeBackgroundMusic();
  EXPECT_TRUE(audio->isBackgroundMusicPlaying());
  audio->stopBackgroundMusic();
  EXPECT_EQ(audio->backgroundMusicState(), State::Stopped);
  EXPECT_TRUE(audio->willPlayBackgroundMusic());
  // Stopped music is not resumed by a resume.
  audio->resumeBackgroundMusic();
  EXPECT_EQ(audio->backgroundMusicState(), State::Stopped);
  audio->rewindBackgroundMusic();
  EXPECT_TRUE(audio->isBackgroundMusicPlaying());
  audio->stopBackgroundMusic(true);
  EXPECT_FALSE(audio->willPlayBackgroundMusic());

  // Music played once ends by itself; looped music plays on.
  audio->playBackgroundMusic(shortTone_);
  play(0.1);
  EXPECT_EQ(audio->backgroundMusicState(), State::Stopped);
  audio->playBackgroundMusic(shortTone_, true);
  play(0.5);
  EXPECT_EQ(audio->backgroundMusicState(), State::Playing);
}

TEST_P(AudioEngineTest, MissingOrBadFilesPlayNothing) {
  MusicAndEffects* audio = MusicAndEffects::getInstance();
  const std::string bad = outputDir() + "/bad.mp3";
  { std::ofstream(bad) << "not an mp3"; }
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(audio->playEffect(outputDir() + "/missing.wav"), 0u);
  EXPECT_EQ(audio->playEffect(bad), 0u);
  audio->playBackgroundMusic(bad, true);
  engine::setLogSink(old);
  EXPECT_FALSE(audio->willPlayBackgroundMusic());
  EXPECT_FALSE(audio->isBackgroundMusicPlaying());
  EXPECT_GE(lines.size(), 3u);
}

// A sound that only the file source holds (a package archive on a phone) plays like a file.
TEST_P(AudioEngineTest, SoundsPackedInTheFileSourcePlay) {
  auto packed = std::make_shared<testsupport::MemoryFileSource>();
  std::ifstream in(shortTone_, std::ios::binary);
  packed->files["/package/sfx/tone.wav"].assign(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(packed->files.begin()->second.empty());
  engine::FileUtils::getInstance()->setFileSource(packed);
  MusicAndEffects* audio = MusicAndEffects::getInstance();
  unsigned id = audio->playEffect("/package/sfx/tone.wav");
  audio->playBackgroundMusic("/package/sfx/tone.wav", true);
  engine::FileUtils::getInstance()->setFileSource(nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(audio->effectState(id), State::Playing);
  EXPECT_TRUE(audio->isBackgroundMusicPlaying());
}

TEST_P(AudioEngineTest, UnloadStopsTheEffectsOfThatFile) {
  MusicAndEffects* audio = MusicAndEffects::getInstance();
  unsigned a = audio->playEffect(longTone_, true);
  unsigned b = audio->playEffect(shortTone_, true);
  audio->unloadEffect(longTone_);
  EXPECT_EQ(audio->effectState(a), State::Stopped);
  EXPECT_EQ(audio->effectState(b), State::Playing);
  // Volumes are clamped to 0..1.
  audio->setEffectsVolume(3);
  EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 1);
  audio->setBackgroundMusicVolume(-1);
  EXPECT_FLOAT_EQ(audio->getBackgroundMusicVolume(), 0);
  // A player started after this one ends begins at full volume again.
  MusicAndEffects::end();
  audio = MusicAndEffects::getInstance();
  EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 1);
  EXPECT_FLOAT_EQ(audio->getBackgroundMusicVolume(), 1);
}

INSTANTIATE_TEST_SUITE_P(Outputs, AudioEngineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Silent") : std::string("OpenAlNull");
                         });

}  // namespace
