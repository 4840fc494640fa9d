// The one mixer against a memory sink (levels are plain constants, so the expected mix is known
// without the mixer), the shared sound system's clock-driven pump, and the OpenAL output on
// OpenAL Soft's null driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/sound/MemorySoundSink.h"
#include "engine/sound/Mixer.h"
#include "engine/sound/SoundOutput.h"
#include "engine/sound/SoundSystem.h"

using namespace engine::sound;

namespace {

// Builds a sound whose samples all have one level, so a test can tell how much of it was played
// from a frame count and how it was mixed from a single value. `frames` counts per channel: 441
// stereo frames give 882 samples.
std::shared_ptr<const Pcm> flat(size_t frames, int16_t level, uint32_t rate = 44100,
                                int channels = 1) {
  auto pcm = std::make_shared<Pcm>();
  pcm->rate = rate;
  pcm->channels = channels;
  pcm->samples.assign(frames * size_t(channels), level);
  return pcm;
}

// Left samples of frames [from, to) of the sink.
std::vector<int16_t> left(const MemorySoundSink& sink, size_t from, size_t to) {
  // The sink holds interleaved left and right samples, so frame i starts at index i * 2. A sink
  // that is too short yields a shorter vector, which fails the comparison instead of reading past
  // the end.
  std::vector<int16_t> out;
  for (size_t i = from; i < to && i * 2 < sink.samples().size(); ++i)
    out.push_back(sink.samples()[i * 2]);
  return out;
}

class MixerTest : public ::testing::Test {
 protected:
  // One 1/100 s step (441 output frames).
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) mixer.advance(0.01);
  }
  // Counts frames from `from` onwards whose left sample is not zero, so it measures playing time
  // only for sounds with a non-zero level.
  size_t loud(size_t from = 0) const {
    size_t n = 0;
    for (size_t i = from; i * 2 < sink.samples().size(); ++i) n += sink.samples()[i * 2] != 0;
    return n;
  }
  // Declared before the mixer, which is built on it and is destroyed first.
  MemorySoundSink sink;
  Mixer mixer{sink};
};

TEST_F(MixerTest, PausedVoicesHoldTheirPlaceAndLoopedOnesPlayOn) {
  const VoiceId once = mixer.play(flat(441, 1000), VoiceSettings());
  VoiceSettings forever;
  // Zero loops means repeat until stopped.
  forever.loops = 0;
  const VoiceId looped = mixer.play(flat(100, 2000), forever);
  ASSERT_NE(once, 0u);
  ASSERT_NE(looped, once);
  // Paused before the first step, so none of its 441 frames has been used yet.
  mixer.pause(once);
  step();
  EXPECT_TRUE(mixer.isPaused(once));
  // The loop is only 100 frames long, so a full step of 2000 also shows that it wraps without a
  // gap.
  EXPECT_EQ(left(sink, 0, 441), std::vector<int16_t>(441, 2000));
  mixer.resume(once);
  step();
  // The paused voice plays all of its 441 frames now, mixed with the loop.
  EXPECT_EQ(left(sink, 441, 882), std::vector<int16_t>(441, 3000));
  EXPECT_FALSE(mixer.isActive(once));
  step(50);
  EXPECT_TRUE(mixer.isActive(looped));
  mixer.stop(looped);
  EXPECT_FALSE(mixer.isActive(looped));
  step();
  // 1 + 1 + 50 steps ran before the stop, so frame 52 * 441 is the first one after it.
  EXPECT_EQ(loud(52 * 441), 0u);
}

TEST_F(MixerTest, GainsOfVoiceAndBusMultiplyAndAreClamped) {
  struct Case {
    float voice, bus;
    // Gains are limited to 0..1: 3 plays as 1 and -1 as 0, while 0.5 x 0.5 x 8000 gives 2000.
    int16_t expected;
  } cases[] = {{1, 1, 8000}, {0.5f, 1, 4000}, {0.5f, 0.5f, 2000}, {3, 1, 8000}, {-1, 1, 0}};
  for (const Case& c : cases) {
    sink.clear();
    VoiceSettings settings;
    settings.bus = Bus::Music;
    settings.gain = c.voice;
    mixer.setBusGain(Bus::Music, c.bus);
    // The sound lasts exactly one step, so it has ended before the next case starts.
    mixer.play(flat(441, 8000), settings);
    step();
    EXPECT_EQ(sink.samples()[0], c.expected) << c.voice << " x " << c.bus;
  }
  // Other buses keep their own gain; a loud mix is clipped, not wrapped.
  mixer.setBusGain(Bus::Music, 1);
  sink.clear();
  // The sum is 150000; wrapped to 16 bits it would read 18928, not the limit 32767.
  for (int i = 0; i < 5; ++i) mixer.play(flat(441, 30000, 44100, 2), VoiceSettings());
  step();
  EXPECT_EQ(sink.samples()[0], 32767);
}

TEST_F(MixerTest, VoiceLimitRefusesWithOneLogLine) {
  std::vector<std::string> lines;
  auto old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  VoiceSettings forever;
  forever.loops = 0;
  for (size_t i = 0; i < Mixer::kMaxVoices; ++i) ASSERT_NE(mixer.play(flat(10, 1), forever), 0u);
  EXPECT_EQ(mixer.play(flat(10, 1), forever), 0u);
  EXPECT_EQ(mixer.play(flat(10, 1), forever), 0u);
  // A null sound also returns 0 and adds no log line.
  EXPECT_EQ(mixer.play(nullptr, forever), 0u);
  // The capturing sink refers to the local `lines`, so it is replaced before that goes away.
  engine::setLogSink(old);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(mixer.activeVoices(), Mixer::kMaxVoices);
}

TEST_F(MixerTest, StreamsPlayWhatTheyHoldAndDropTheOldestWhenTooFarAhead) {
  const VoiceId stream = mixer.openStream(22050, 1, Bus::Movies);
  ASSERT_NE(stream, 0u);
  Pcm* buffer = mixer.streamBuffer(stream);
  ASSERT_NE(buffer, nullptr);
  buffer->samples.assign(441, 500);  // 441 frames at half rate: 882 output frames
  // Three steps are 1323 output frames, more than the 882 available, so the stream runs dry on the
  // way.
  step(3);
  EXPECT_NEAR(double(loud()), 882, 2);
  EXPECT_TRUE(mixer.isActive(stream));  // dry, waiting for more
  EXPECT_EQ(mixer.streamBuffer(stream)->frames(), 0u);
  mixer.streamBuffer(stream)->samples.assign(1000, 700);
  mixer.trimStream(stream, 400);
  EXPECT_EQ(mixer.streamBuffer(stream)->frames(), 400u);
  // 1000 held less the 400 kept; running dry earlier counted as no drop.
  EXPECT_EQ(mixer.stats().streamFramesDropped, 600u);
  EXPECT_EQ(mixer.streamBuffer(12345), nullptr);
  EXPECT_EQ(mixer.openStream(0, 1, Bus::Movies), 0u);
  EXPECT_EQ(mixer.openStream(44100, 3, Bus::Movies), 0u);
}

TEST_F(MixerTest, PointsLoopsAndRatesSetTheLength) {
  // `begin` and `end` are in source frames: 100 to 300 played twice is 400. An end of -1 means the
  // sound's own end, and one beyond it is cut back to it.
  struct Case {
    const char* what;
    uint32_t rate;
    double begin, end;
    uint32_t loops;
    size_t loud;
  } cases[] = {
      {"whole sound", 44100, 0, -1, 1, 441},          {"three passes", 44100, 0, -1, 3, 3 * 441},
      {"in and out points", 44100, 100, 300, 2, 400}, {"half rate doubles", 22050, 0, -1, 1, 882},
      {"end past the sound", 44100, 0, 1e9, 1, 441},
  };
  for (const Case& c : cases) {
    sink.clear();
    VoiceSettings settings;
    settings.begin = c.begin;
    settings.end = c.end;
    settings.loops = c.loops;
    ASSERT_NE(mixer.play(flat(441, 1000, c.rate), settings), 0u) << c.what;
    // 4410 frames outlast the longest case, 1323, so no voice reaches into the next one.
    step(10);
    EXPECT_NEAR(double(loud()), double(c.loud), 2) << c.what;
  }
  VoiceSettings empty;
  empty.begin = 200;
  empty.end = 100;
  EXPECT_EQ(mixer.play(flat(441, 1000), empty), 0u);
}

// The shared system moves with engine::Clock, whatever the frames do.
TEST(SoundSystemTest, PumpMixesTheClockTimeSinceTheLastPump) {
  double now = 50;
  // The source reads `now` by reference, so adding to it moves the clock.
  engine::Clock::setSource([&] { return now; });
  SoundSystem::setOutputChoice(SoundSystem::OutputChoice::Silent);
  // Closes whatever was open, so that the `mixer()` call below opens with the silent choice.
  SoundSystem::close();
  SoundSystem::pump();  // not open: nothing happens, nothing opens
  EXPECT_FALSE(SoundSystem::isOpen());
  Mixer& mixer = SoundSystem::mixer();
  EXPECT_EQ(SoundSystem::outputName(), "silent");
  const VoiceId voice = mixer.play(flat(4410, 1000), VoiceSettings());
  now += 0.05;
  SoundSystem::pump();
  // 0.05 s at 44100 Hz: time counts from the opening, not from the clock's start at 50.
  EXPECT_EQ(mixer.stats().framesMixed, 2205u);
  EXPECT_TRUE(mixer.isActive(voice));
  SoundSystem::pump();  // no time passed
  EXPECT_EQ(mixer.stats().framesMixed, 2205u);
  // Another 2646 frames bring the total to 4851, past the voice's 4410.
  now += 0.06;
  SoundSystem::pump();
  EXPECT_FALSE(mixer.isActive(voice));
  SoundSystem::close();
  SoundSystem::setOutputChoice(SoundSystem::OutputChoice::Automatic);
  // The source refers to a local variable, so it must be removed before the test returns.
  engine::Clock::setSource(nullptr);
}

TEST(DeviceOutputTest, OpenAlNullDriverTakesMoreThanItsQueue) {
  // Has to be set before the output is opened, because OpenAL Soft reads it when it starts up.
  setenv("ALSOFT_DRIVERS", "null", 1);  // the test's own choice of OpenAL driver
  std::string error;
  std::unique_ptr<SoundOutput> out = openDeviceOutput(error);
  ASSERT_NE(out, nullptr) << error;
  // `rfind` from position 0 is a prefix test; the rest of the name depends on the device.
  EXPECT_EQ(out->name().rfind("openal: ", 0), 0u) << out->name();
  Mixer mixer(*out);
  VoiceSettings forever;
  forever.loops = 0;
  mixer.play(flat(4410, 8000), forever);
  // Half a second of sound is written without waiting for playback, 735 frames a step, and all of
  // it must be counted as mixed.
  for (int i = 0; i < 30; ++i) mixer.advance(1.0 / 60);  // more writes than buffers
  EXPECT_EQ(mixer.stats().framesMixed, 30u * 735u);
}

}  // namespace
