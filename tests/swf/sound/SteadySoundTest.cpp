// A steady frame of movie sound allocates nothing: a looping event sound with an envelope and a
// stream fed one block per frame, mixed frame after frame once the buffers have grown.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/sound/MemorySoundSink.h"
#include "engine/sound/Mixer.h"
#include "swf/sound/MixingSoundHandler.h"
#include "tests/swf/render/AllocationCounter.h"

using namespace swf;
using namespace swf::sound;

namespace {

std::vector<uint8_t> flat16(size_t frames, int16_t level) {
  std::vector<uint8_t> d;
  for (size_t i = 0; i < frames; ++i) {
    d.push_back(uint8_t(uint16_t(level) & 0xFF));
    d.push_back(uint8_t(uint16_t(level) >> 8));
  }
  return d;
}

TEST(SteadySound, AFrameOfEventAndStreamSoundAllocatesNothing) {
  engine::sound::MemorySoundSink sink(44100, 0);  // counts, keeps nothing
  engine::sound::Mixer mixer(sink);
  MixingSoundHandler handler(mixer);
  SoundDef tone;
  tone.id = 1;
  tone.format = SoundFormat::UncompressedLittleEndian;
  tone.rate = 22050;
  tone.is16Bit = true;
  tone.data = flat16(2000, 3000);
  SoundInfo looped;
  looped.hasLoops = true;
  looped.loops = 60000;
  looped.envelope = {{0, 0, 32768}, {44100, 32768, 0}};
  handler.startSound(tone, looped);
  SoundStreamHead head;
  head.format = SoundFormat::UncompressedLittleEndian;
  head.rate = 44100;
  head.is16Bit = true;
  SoundStreamBlock block;
  block.data = flat16(735, 1000);  // one 60 fps frame's worth
  auto frame = [&] {
    handler.streamBlock(7, head, block);
    handler.advance(1.0f / 60);
    mixer.advance(1.0 / 60);
  };
  for (int i = 0; i < 30; ++i) frame();  // buffers grow to their steady size
  swftest::startCountingAllocations();
  for (int i = 0; i < 120; ++i) frame();
  const long allocations = swftest::stopCountingAllocations();
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(handler.isPlaying(tone));
  EXPECT_EQ(handler.stats().activeStreams, 1u);
  EXPECT_EQ(sink.framesWritten(), 150u * 735u);
}

}  // namespace
