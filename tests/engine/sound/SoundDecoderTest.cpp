// The one decoding path: MP3, WAV and Ogg files written here with libsndfile come back at their
// length and layout; truncated, foreign and empty data is refused with a log line.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/sound/SoundDecoder.h"
#include "tests/support/sound/ToneFile.h"

using engine::sound::decodeSoundData;
using engine::sound::Pcm;

namespace {

using engine::test::outputDir;
using engine::test::writeTone;

// Both tests write tones into outputDir(), read the files back whole and hand the bytes to
// decodeSoundData, so decoding starts from memory, not from a path. The first test compares the
// resulting Pcm with the kTones row that made the file; the second cuts or invents bytes and
// watches the log through a sink of its own. A file that cannot be opened reads as an empty
// string.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ToneCase {
  const char* file;
  int format;
  int channels;
  int rate;
};

// The WAV rows differ in channels and rate, so a decoder that reported one fixed layout would fail
// on one of them.
const ToneCase kTones[] = {
    {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050},
    {"tone_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
    {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100},
    {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100},
};

TEST(SoundDecoderTest, DecodesMp3WavAndOggToTheirLengthAndLayout) {
  for (const ToneCase& t : kTones) {
    const std::string path = outputDir() + "/" + t.file;
    ASSERT_TRUE(writeTone(path, t.format, t.channels, t.rate, 0.5)) << t.file;
    Pcm pcm;
    const std::string bytes = readBytes(path);
    ASSERT_TRUE(
        decodeSoundData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), pcm, t.file))
        << t.file;
    EXPECT_EQ(pcm.channels, t.channels) << t.file;
    EXPECT_EQ(pcm.rate, uint32_t(t.rate)) << t.file;
    // Lossy coders add padding; the length stays near half a second.
    EXPECT_NEAR(pcm.seconds(), 0.5, 0.1) << t.file;
    // Length and layout could match even if every sample were zero, so the loudest one has to pass
    // 4000, about an eighth of the 16-bit maximum 32767.
    short peak = 0;
    for (short s : pcm.samples) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
    EXPECT_GT(peak, 4000) << t.file << " decoded to silence";
  }
}

TEST(SoundDecoderTest, BadInputIsRefusedWithALogLine) {
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  const std::string wav = outputDir() + "/cut.wav";
  ASSERT_TRUE(writeTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 0.2));
  const std::string bytes = readBytes(wav);
  const std::string ogg = outputDir() + "/cut.ogg";
  ASSERT_TRUE(writeTone(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 0.2));
  const std::string oggBytes = readBytes(ogg);
  // Literals with zero bytes need an explicit length, or the MP3 one would stop after three of its
  // four bytes. A plain PCM WAV header takes 44 bytes; this one stands for 0.2 s at 8000 Hz, 1600
  // samples, with none following.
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
    Pcm pcm;
    // The list grows over all cases, so the count is taken just before the call: an earlier case's
    // line must not satisfy this one.
    size_t before = lines.size();
    EXPECT_FALSE(decodeSoundData(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(),
                                 pcm, c.name))
        << c.name;
    EXPECT_TRUE(pcm.samples.empty()) << c.name;
    EXPECT_GT(lines.size(), before) << c.name << " gave no log line";
  }
  engine::setLogSink(old);
}

}  // namespace
