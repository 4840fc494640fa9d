// The mixing sound handler against the memory sink: event sounds with their flags, loops, in and
// out points and envelopes; stream blocks advancing with frames; decoding of every format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "engine/base/Log.h"
#include "engine/sound/MemorySoundSink.h"
#include "engine/sound/Mixer.h"
#include "swf/sound/MixingSoundHandler.h"

using namespace swf;
using namespace swf::sound;
using engine::sound::MemorySoundSink;
using engine::sound::Mixer;

namespace {

// 16-bit little-endian PCM of a constant level (easy to find in the mix).
std::vector<uint8_t> flatPcm(size_t frames, int16_t level, bool stereo = false) {
  std::vector<uint8_t> d;
  for (size_t i = 0; i < frames * (stereo ? 2 : 1); ++i) {
    // Going through uint16_t gives negative levels a defined bit pattern to split. The low byte
    // goes first: 8000 is 0x1F40, so the bytes are 0x40 and 0x1F.
    d.push_back(uint8_t(uint16_t(level) & 0xFF));
    d.push_back(uint8_t(uint16_t(level) >> 8));
  }
  return d;
}

// Builds a mono 16-bit sound. Every sound made here has id 5, so a test that plays two of them
// also needs the handler to tell them apart by object and not by id.
std::shared_ptr<SoundDef> flatSound(size_t frames, int16_t level, uint32_t rate = 44100) {
  auto s = std::make_shared<SoundDef>();
  s->id = 5;
  s->format = SoundFormat::UncompressedLittleEndian;
  s->rate = rate;
  s->is16Bit = true;
  s->data = flatPcm(frames, level);
  s->sampleCount = uint32_t(frames);
  return s;
}

// Frames of the sink whose left sample is louder than `threshold`.
size_t loudFrames(const MemorySoundSink& sink, int threshold = 100, size_t from = 0,
                  size_t to = SIZE_MAX) {
  size_t n = 0;
  const auto& s = sink.samples();
  // The samples are interleaved left and right, so the frame count is half the size and the left
  // sample of frame i is at i * 2. A range reaching past what was written is cut off, not an
  // error.
  for (size_t i = from; i < s.size() / 2 && i < to; ++i)
    if (std::abs(s[i * 2]) > threshold) ++n;
  return n;
}

class SoundHandlerTest : public ::testing::Test {
 protected:
  // Advances frame by frame at 25 fps (1764 output frames each).
  void frames(int n) {
    for (int i = 0; i < n; ++i) mixer.advance(1.0f / 25);
  }
  // The order of these three matters: each is built on the one before it, and they are destroyed
  // in reverse, so the handler goes before its mixer and the mixer before its sink.
  MemorySoundSink sink;
  Mixer mixer{sink};
  MixingSoundHandler handler{mixer};
};

TEST_F(SoundHandlerTest, EventSoundPlaysOnceFromItsStart) {
  auto s = flatSound(4410, 8000);  // 0.1 s
  frames(2);                       // silence before the start
  handler.startSound(*s, SoundInfo());
  EXPECT_TRUE(handler.isPlaying(*s));
  // The sound lasts 4410 / 1764 = 2.5 steps, so six steps play it to the end and leave silence in
  // which a repeat would be counted.
  frames(6);
  EXPECT_EQ(sink.framesWritten(), size_t(8 * 1764));
  EXPECT_EQ(loudFrames(sink, 100, 0, 2 * 1764), 0u);
  EXPECT_EQ(loudFrames(sink), 4410u);
  EXPECT_EQ(sink.samples()[2 * 1764 * 2], 8000);      // first frame after the start, left
  EXPECT_EQ(sink.samples()[2 * 1764 * 2 + 1], 8000);  // mono goes to both channels
  EXPECT_FALSE(handler.isPlaying(*s));
}

TEST_F(SoundHandlerTest, RatesAreConvertedToTheOutputRate) {
  auto s = flatSound(2205, 8000, 22050);  // 0.1 s at half rate
  handler.startSound(*s, SoundInfo());
  frames(5);
  // 2205 source frames at 22050 Hz stretch to 4410 at 44100 Hz. The margin of 2 leaves room for
  // how the resampler treats the ends.
  EXPECT_NEAR(double(loudFrames(sink)), 4410, 2);
}

TEST_F(SoundHandlerTest, StartFlagsLoopsAndPoints) {
  struct Case {
    const char* what;
    SoundInfo info;
    bool startTwice;
    size_t loud;   // frames above the threshold
    int16_t peak;  // the level of the first frame
  };
  std::vector<Case> cases(5);
  cases[0] = {"loops three times", {}, false, 3 * 4410, 8000};
  cases[0].info.hasLoops = true;
  cases[0].info.loops = 3;
  // Both starts happen before the mixer moves, so the copies overlap exactly: the level doubles to
  // 16000 while the length stays 4410.
  cases[1] = {"two starts mix", {}, true, 4410, 16000};
  cases[2] = {"no-multiple keeps one", {}, true, 4410, 8000};
  cases[2].info.syncNoMultiple = true;
  cases[3] = {"in and out points", {}, false, 2000, 8000};
  cases[3].info.hasInPoint = cases[3].info.hasOutPoint = true;
  // The points select 3000 - 1000 = 2000 frames. The sound is already at the output rate, so
  // source and output positions are the same here.
  cases[3].info.inPoint = 1000;
  cases[3].info.outPoint = 3000;
  cases[4] = {"loops of zero play once", {}, false, 4410, 8000};
  cases[4].info.hasLoops = true;
  cases[4].info.loops = 0;
  for (const Case& c : cases) {
    // Each case gets its own sink, mixer and handler, so sample 0 is the first frame of that case
    // and no voice carries over from the one before.
    MemorySoundSink out;
    Mixer m(out);
    MixingSoundHandler h(m);
    auto s = flatSound(4410, 8000);
    h.startSound(*s, c.info);
    if (c.startTwice) h.startSound(*s, c.info);
    // 20 steps write 35280 frames, well past the longest case of 13230, so extra loops would show
    // in the count.
    for (int i = 0; i < 20; ++i) m.advance(1.0f / 25);
    EXPECT_EQ(loudFrames(out), c.loud) << c.what;
    EXPECT_EQ(out.samples()[0], c.peak) << c.what;
  }
}

TEST_F(SoundHandlerTest, StopFlagStopSoundAndStopAll) {
  auto a = flatSound(44100, 8000);
  auto b = flatSound(44100, 4000);
  handler.startSound(*a, SoundInfo());
  handler.startSound(*b, SoundInfo());
  frames(1);
  SoundInfo stop;
  stop.syncStop = true;
  // With syncStop set, startSound ends the sound's playing voices and starts nothing.
  handler.startSound(*a, stop);
  EXPECT_FALSE(handler.isPlaying(*a));
  EXPECT_TRUE(handler.isPlaying(*b));
  frames(1);
  // This is the left sample of the first frame of the second step. Only b's 4000 is left in the
  // mix, so a went silent at once.
  EXPECT_EQ(sink.samples()[1764 * 2], 4000);
  handler.stopSound(*b);
  frames(1);
  EXPECT_EQ(loudFrames(sink, 100, 2 * 1764), 0u);
  handler.startSound(*a, SoundInfo());
  // A stream is opened beside the event sound, so stopAll runs with both kinds present.
  handler.streamBlock(1, SoundStreamHead(), SoundStreamBlock());
  handler.stopAll();
  EXPECT_FALSE(handler.isPlaying(*a));
  frames(1);
  EXPECT_EQ(loudFrames(sink, 100, 3 * 1764), 0u);
}

TEST_F(SoundHandlerTest, EnvelopeScalesEachChannel) {
  auto s = flatSound(4410, 8000);
  SoundInfo info;
  info.envelope = {{0, 0, 32768}, {4410, 32768, 0}};  // left fades in, right fades out
  handler.startSound(*s, info);
  frames(3);
  const auto& out = sink.samples();
  EXPECT_NEAR(out[0], 0, 2);
  EXPECT_NEAR(out[1], 8000, 2);
  // Halfway through the envelope, at frame 2205, both channels are at 16384 of 32768, which turns
  // 8000 into 4000. The level moves by about 1.8 a frame, so a margin of 10 allows roughly five
  // frames of drift.
  EXPECT_NEAR(out[2205 * 2], 4000, 10);
  EXPECT_NEAR(out[2205 * 2 + 1], 4000, 10);
}

TEST_F(SoundHandlerTest, StreamBlocksPlayAsFramesAdvance) {
  SoundStreamHead head;
  head.format = SoundFormat::UncompressedLittleEndian;
  head.rate = 44100;
  head.is16Bit = true;
  head.samplesPerBlock = 1764;
  // Five frames of stream, one block each, with rising levels so the order shows.
  for (int f = 0; f < 5; ++f) {
    SoundStreamBlock block;
    block.data = flatPcm(1764, int16_t(1000 * (f + 1)));
    // The block has to be queued before the step that plays it. Each holds 1764 frames, exactly
    // one step, so the queue is empty again afterwards.
    handler.streamBlock(77, head, block);
    frames(1);
    ASSERT_EQ(sink.samples().size(), size_t((f + 1) * 1764 * 2));
    // The offset of 10 is the left sample five frames into the block, a little past its edge.
    EXPECT_EQ(sink.samples()[size_t(f) * 1764 * 2 + 10], 1000 * (f + 1)) << "frame " << f;
  }
  EXPECT_EQ(handler.stats().activeStreams, 1u);
  // Without new blocks the stream runs dry into silence; the end removes it.
  frames(1);
  EXPECT_EQ(loudFrames(sink, 100, 5 * 1764), 0u);
  handler.streamEnd(77);
  frames(1);
  EXPECT_EQ(handler.stats().activeStreams, 0u);
  // Stream data far ahead of the frames is dropped to stay in step.
  SoundStreamBlock big;
  // One second of data is 25 steps' worth in a single block. The drop is counted within the
  // streamBlock call, as no mixing happens before the check.
  big.data = flatPcm(44100, 500);
  handler.streamBlock(78, head, big);
  EXPECT_GT(handler.stats().streamFramesDropped, 0u);
}

TEST_F(SoundHandlerTest, LongStallsAreNotCaughtUp) {
  auto s = flatSound(44100 * 4, 8000);
  handler.startSound(*s, SoundInfo());
  mixer.advance(3.0f);  // a three-second hitch
  // One advance writes at most a quarter of a second, 11025 frames, and the rest of the hitch is
  // discarded. The sound lasts four seconds, so its end cannot be what limits the count.
  EXPECT_EQ(sink.framesWritten(), size_t(44100 / 4));
  mixer.advance(-1.0f);
  // NaN fails every ordered comparison, so a check that only rejects values below zero would let
  // it through.
  mixer.advance(std::nanf(""));
  EXPECT_EQ(sink.framesWritten(), size_t(44100 / 4));
}

TEST_F(SoundHandlerTest, VolumeScalesTheMix) {
  auto s = flatSound(4410, 8000);
  handler.setVolume(0.5f);
  handler.startSound(*s, SoundInfo());
  frames(1);
  EXPECT_EQ(sink.samples()[0], 4000);
}

// Standard IMA ADPCM encoding with the SWF packing, to check the decoder against a known wave.
std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& pcm, int bits) {
  static const int steps[89] = {
      7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
      25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
      88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
      307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
      1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
      3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
      12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static const int idx4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int n = 0;
  // Appends the low `count` bits of v, highest bit first, and emits a byte whenever eight have
  // gathered. Fields may therefore straddle bytes.
  auto put = [&](uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++n == 8) {
        out.push_back(uint8_t(acc));
        acc = 0;
        n = 0;
      }
    }
  };
  // The stream opens with the code size less two, so 4 is written as binary 10. The codes and the
  // index table below are four-bit, so callers must pass 4.
  put(uint32_t(bits - 2), 2);
  int predicted = 0, index = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    // A packet is one raw sample with its step index, followed by 4095 codes. The index carries
    // over between packets, and it is clamped in the encoder's own state too, so that both sides
    // continue from the same value.
    if (i % 4096 == 0) {
      predicted = pcm[i];
      index = std::min(index, 63);  // six bits in the packet header
      put(uint16_t(pcm[i]), 16);
      put(uint32_t(index), 6);
      continue;
    }
    const int step = steps[index];
    int diff = pcm[i] - predicted;
    uint32_t code = 0;
    if (diff < 0) {
      code = 8;
      diff = -diff;
    }
    // delta is what the decoder will rebuild from the code. With step 7 and diff 10, bits 4 and 2
    // are set, delta becomes 0 + 7 + 3 = 10, and code 6 raises the index by 6.
    int delta = step >> 3;
    if (diff >= step) {
      code |= 4;
      diff -= step;
      delta += step;
    }
    if (diff >= step >> 1) {
      code |= 2;
      diff -= step >> 1;
      delta += step >> 1;
    }
    if (diff >= step >> 2) {
      code |= 1;
      delta += step >> 2;
    }
    // The prediction follows the rebuilt value, not the input, so rounding errors are corrected by
    // later codes instead of piling up.
    predicted += (code & 8) ? -delta : delta;
    predicted = std::clamp(predicted, -32768, 32767);
    index = std::clamp(index + idx4[code & 7], 0, 88);
    put(code, 4);
  }
  // Leftover bits are moved to the top of the last byte, where a reader taking the highest bit
  // first expects them.
  if (n > 0) out.push_back(uint8_t(acc << (8 - n)));
  return out;
}

TEST(SoundDecoder, AdpcmFollowsTheWaveAcrossPackets) {
  std::vector<int16_t> wave;
  // 9000 samples begin packets at 0, 4096 and 8192, so the decoder has to cross two packet
  // headers.
  for (int i = 0; i < 9000; ++i) wave.push_back(int16_t(10000 * std::sin(i * 0.05)));
  auto data = encodeAdpcm(wave, 4);
  Pcm out;
  std::string error;
  ASSERT_TRUE(decodeAdpcm(data.data(), data.size(), false, out, error)) << error;
  ASSERT_EQ(out.frames(), wave.size());
  double worst = 0;
  // The first samples are skipped because the step starts at 7, allowing a change of at most 11,
  // while the wave climbs by about 500 a sample. The coder needs time to catch up.
  for (size_t i = 200; i < wave.size(); ++i)
    worst = std::max(worst, std::fabs(double(out.samples[i]) - wave[i]));
  EXPECT_LT(worst, 600.0);
}

TEST(SoundDecoder, Mp3DecodesWholeAndInBlocks) {
  std::ifstream f(GAME_SOURCE_DIR "/tests/swf/sound/data/tone440_22k_mono.mp3", std::ios::binary);
  std::vector<uint8_t> mp3((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(mp3.size(), 1000u);
  SoundDef def;
  def.format = SoundFormat::Mp3;
  def.rate = 22050;
  def.data = mp3;
  Pcm whole;
  std::string error;
  ASSERT_TRUE(decodeSound(def, whole, error)) << error;
  EXPECT_EQ(whole.rate, 22050u);
  EXPECT_EQ(whole.channels, 1);
  EXPECT_GT(whole.frames(), 9000u);  // 0.5 s of tone, less the decoder's edges
  EXPECT_LT(whole.frames(), 13000u);
  int peak = 0;
  for (int16_t s : whole.samples) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 8000);

  // Fed in small blocks as a stream would be, the same samples come out.
  Mp3Decoder dec;
  Pcm blocks;
  // Pieces of 100 bytes ignore MP3 frame boundaries, so the decoder must keep partial frames
  // between calls. Its output accumulates in `blocks`.
  for (size_t i = 0; i < mp3.size(); i += 100)
    ASSERT_TRUE(dec.feed(mp3.data() + i, std::min<size_t>(100, mp3.size() - i), blocks, error));
  // An MP3 frame at this rate holds 576 samples, so the margin is a little over two frames.
  EXPECT_NEAR(double(blocks.frames()), double(whole.frames()), 1200);
}

TEST(SoundDecoder, UnsupportedAndBrokenDataIsRefusedAndLogged) {
  std::mutex m;
  std::string logged;
  // The sink captures `m` and `logged` by reference, so the previous one must be put back before
  // they go out of scope.
  auto previous = engine::setLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    logged += line + "\n";
  });
  MemorySoundSink sink;
  Mixer mixer(sink);
  MixingSoundHandler handler(mixer);
  SoundDef nelly;
  nelly.id = 11;
  nelly.format = SoundFormat::Nellymoser;
  nelly.data = {1, 2, 3};
  SoundDef garbageMp3;
  garbageMp3.id = 12;
  garbageMp3.format = SoundFormat::Mp3;
  // A run of 0x55 never has the eleven set bits in a row that begin an MP3 frame.
  garbageMp3.data.assign(5000, 0x55);
  SoundDef empty;
  empty.id = 13;
  for (const SoundDef* d : {&nelly, &garbageMp3, &empty}) {
    handler.startSound(*d, SoundInfo());
    handler.startSound(*d, SoundInfo());  // decoded (and refused) once only
    EXPECT_FALSE(handler.isPlaying(*d));
  }
  mixer.advance(0.1f);
  engine::setLogSink(previous);
  EXPECT_NE(logged.find("sound 11 not played"), std::string::npos) << logged;
  EXPECT_NE(logged.find("sound 12 not played"), std::string::npos) << logged;
  // Refused sounds count as decodes too: three sounds started twice give 3, not 6, so a failure is
  // remembered.
  EXPECT_EQ(handler.stats().decodes, 3u);
  EXPECT_EQ(loudFrames(sink), 0u);

  // 8-bit unsigned and odd-length 16-bit data.
  Pcm pcm;
  std::string error;
  const uint8_t eight[] = {128, 255, 0};
  ASSERT_TRUE(decodeUncompressed(eight, 3, false, false, pcm, error));
  // Unsigned 8-bit samples are centred on 128 and scaled by 256: 128 gives 0, 255 gives 127 * 256
  // = 32512, and 0 gives -32768.
  EXPECT_EQ(pcm.samples, (std::vector<int16_t>{0, 127 << 8, -32768}));
  Pcm odd;
  const uint8_t three[] = {1, 0, 9};
  ASSERT_TRUE(decodeUncompressed(three, 3, true, false, odd, error));
  // The first two bytes form the sample 1 and the stray third is ignored. The call still succeeds,
  // with a message left in `error`.
  EXPECT_EQ(odd.samples, (std::vector<int16_t>{1}));
  EXPECT_FALSE(error.empty());
}

}  // namespace
