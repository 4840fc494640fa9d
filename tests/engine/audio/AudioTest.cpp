// Sound decoding (MP3, WAV, OGG written here with libsndfile) and the effect / music state
// machine, on whatever output the machine has and on the forced silent output.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"

using engine::AudioDecoder;
using engine::PcmData;
using engine::SimpleAudioEngine;
using State = engine::SimpleAudioEngine::State;

namespace {

std::string outputDir() {
  std::string dir = std::string(GAME_BINARY_DIR) + "/test-output";
  ::mkdir(dir.c_str(), 0755);
  dir += "/audio";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

// Writes `seconds` of a 440 Hz tone in the given libsndfile format; false when this libsndfile
// cannot write it.
bool writeTone(const std::string& path, int format, int channels, int rate, double seconds) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<short> samples(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<short>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate));
  sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return true;
}

struct ToneCase {
  const char* file;
  int format;
  int channels;
  int rate;
};

const ToneCase kTones[] = {
    {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050},
    {"tone_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
    {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100},
    {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100},
};

TEST(AudioDecoderTest, DecodesMp3WavAndOggToTheirLengthAndLayout) {
  for (const ToneCase& t : kTones) {
    const std::string path = outputDir() + "/" + t.file;
    ASSERT_TRUE(writeTone(path, t.format, t.channels, t.rate, 0.5)) << t.file;
    PcmData pcm;
    ASSERT_TRUE(AudioDecoder::decodeFile(path, &pcm)) << t.file;
    EXPECT_EQ(pcm.channels, t.channels) << t.file;
    EXPECT_EQ(pcm.sampleRate, t.rate) << t.file;
    // Lossy coders add padding; the length stays near half a second.
    EXPECT_NEAR(pcm.seconds(), 0.5, 0.1) << t.file;
    short peak = 0;
    for (short s : pcm.samples) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
    EXPECT_GT(peak, 4000) << t.file << " decoded to silence";
  }
}

TEST(AudioDecoderTest, BadInputIsRefusedWithALogLine) {
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  const std::string wav = outputDir() + "/cut.wav";
  ASSERT_TRUE(writeTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 0.2));
  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string ogg = outputDir() + "/cut.ogg";
  ASSERT_TRUE(writeTone(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 0.2));
  std::ifstream oggIn(ogg, std::ios::binary);
  std::string oggBytes((std::istreambuf_iterator<char>(oggIn)), std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"text", "this is not a sound file at all"},
      {"wav header only", bytes.substr(0, 44)},
      {"mp3 sync then junk", std::string("\xFF\xFB\x90\x00", 4) + std::string(64, 'x')},
      {"id3 tag without frames", std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10)},
      {"ogg cut inside its headers", oggBytes.substr(0, 60)},
      {"ogg page of another codec", "OggS" + std::string(60, '\0')},
  };
  for (const Case& c : cases) {
    PcmData pcm;
    size_t before = lines.size();
    EXPECT_FALSE(AudioDecoder::decode(reinterpret_cast<const unsigned char*>(c.data.data()),
                                      c.data.size(), &pcm, c.name))
        << c.name;
    EXPECT_TRUE(pcm.samples.empty()) << c.name;
    EXPECT_GT(lines.size(), before) << c.name << " gave no log line";
  }
  PcmData pcm;
  EXPECT_FALSE(AudioDecoder::decodeFile(outputDir() + "/missing.ogg", &pcm));
  engine::setLogSink(old);
}

// The engine's state machine on the output the machine gives, and on the silent one.
class AudioEngineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      setenv("GAME_AUDIO_OUTPUT", "null", 1);
    } else {
      unsetenv("GAME_AUDIO_OUTPUT");
    }
    ASSERT_TRUE(writeTone(shortTone_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.05));
    ASSERT_TRUE(writeTone(longTone_, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 2.0));
  }
  void TearDown() override {
    SimpleAudioEngine::end();
    unsetenv("GAME_AUDIO_OUTPUT");
  }
  // Polls (never a timed assertion): true once the state is reached within ten seconds.
  static bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Per test case: CTest runs the cases in parallel processes.
  static std::string caseFile(const char* suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name()) + "_" + suffix;
    for (char& c : name)
      if (c == '/') c = '_';
    return outputDir() + "/" + name;
  }
  std::string shortTone_ = caseFile("short.wav");
  std::string longTone_ = caseFile("long.mp3");
};

TEST_P(AudioEngineTest, EffectsPlayOncePauseResumeAndLoop) {
  SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
  if (GetParam()) {
    EXPECT_EQ(audio->outputName(), "silent");
  }
  unsigned once = audio->playEffect(shortTone_);
  ASSERT_NE(once, 0u);
  EXPECT_TRUE(eventually([&] { return audio->effectState(once) == State::Stopped; }));

  unsigned looped = audio->playEffect(shortTone_, true);
  unsigned other = audio->playEffect(longTone_);
  ASSERT_NE(looped, 0u);
  ASSERT_NE(other, 0u);
  EXPECT_NE(looped, other);
  audio->pauseAllEffects();
  EXPECT_EQ(audio->effectState(looped), State::Paused);
  EXPECT_EQ(audio->effectState(other), State::Paused);
  audio->resumeAllEffects();
  EXPECT_EQ(audio->effectState(looped), State::Playing);
  // A looped effect outlives its length.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(audio->effectState(looped), State::Playing);
  audio->stopEffect(looped);
  EXPECT_EQ(audio->effectState(looped), State::Stopped);
  audio->stopAllEffects();
  EXPECT_EQ(audio->effectState(other), State::Stopped);
}

TEST_P(AudioEngineTest, BackgroundMusicPausesResumesAndStops) {
  SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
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

  // Music played once ends by itself.
  audio->playBackgroundMusic(shortTone_);
  EXPECT_TRUE(eventually([&] { return audio->backgroundMusicState() == State::Stopped; }));
}

TEST_P(AudioEngineTest, MissingOrBadFilesPlayNothing) {
  SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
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

TEST_P(AudioEngineTest, UnloadStopsTheEffectsOfThatFile) {
  SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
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
}

INSTANTIATE_TEST_SUITE_P(Outputs, AudioEngineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Silent") : std::string("Default");
                         });

}  // namespace
