// Sound data decoding: uncompressed PCM and the SWF variant of IMA ADPCM; MP3 goes to the
// engine's decoder.
#include "swf/sound/SoundDecoder.h"

#include <algorithm>

namespace swf {
namespace sound {

namespace {

// Turns uncompressed, ADPCM and MP3 sound into 16-bit samples at the end of a Pcm. decodeSound()
// starts from an empty Pcm and picks the decoder by format, while the two lower decoders append,
// so a stream can pass one buffer for block after block. For ADPCM, BitReader cuts the data into
// codes and an AdpcmChannel per channel turns each code into a sample, carrying its last sample
// and step index along. A false return means failure, but an error text can also come with true as
// a warning.
const int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index changes per magnitude code, for 2- to 5-bit codes.
const int kIndex2[2] = {-1, 2};
const int kIndex3[4] = {-1, -1, 2, 4};
const int kIndex4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
const int kIndex5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
// Indexed by code width minus 2. The sign bit is masked off first, so a table needs just half as
// many entries as there are codes.
const int* const kIndexTables[4] = {kIndex2, kIndex3, kIndex4, kIndex5};

// Big-endian bit reader, as the SWF ADPCM stream packs its fields.
class BitReader {
 public:
  BitReader(const uint8_t* d, size_t n) : data_(d), bits_(n * 8) {}
  bool has(size_t n) const { return pos_ + n <= bits_; }
  // Does not check for the end of the data, so callers ask has() first. With a first byte of 0x80,
  // read(2) gives 2.
  uint32_t read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t pos_ = 0;
};

struct AdpcmChannel {
  int sample = 0;
  int index = 0;
  // With index 0 (step 7) and the 4-bit code 7, delta is 0 + 7 + 3 + 1 = 11 and the index rises by
  // 8; code 15 gives -11 instead.
  int16_t decode(uint32_t code, int bits) {
    const int step = kStepTable[index];
    const uint32_t signBit = 1u << (bits - 1);
    int delta = step >> (bits - 1);
    int s = step;
    for (uint32_t mask = signBit >> 1; mask; mask >>= 1, s >>= 1)
      if (code & mask) delta += s;
    sample += (code & signBit) ? -delta : delta;
    sample = std::clamp(sample, -32768, 32767);
    // The clamp keeps the index within the 89 entries of kStepTable for the next code.
    index = std::clamp(index + kIndexTables[bits - 2][code & (signBit - 1)], 0, 88);
    return int16_t(sample);
  }
};

}  // namespace

bool decodeUncompressed(const uint8_t* data, size_t size, bool is16Bit, bool stereo, Pcm& out,
                        std::string& error) {
  out.channels = stereo ? 2 : 1;
  const size_t bytesPerFrame = size_t(out.channels) * (is16Bit ? 2 : 1);
  size_t frames = size / bytesPerFrame;
  if (size % bytesPerFrame) error = "sound data ends inside a sample; the rest is dropped";
  // The cap counts frames already in out. The inner min keeps the unsigned subtraction from
  // wrapping when out is already past the cap.
  frames = std::min(frames, kMaxPcmFrames - std::min(kMaxPcmFrames, out.frames()));
  const size_t count = frames * size_t(out.channels);
  out.samples.reserve(out.samples.size() + count);
  for (size_t i = 0; i < count; ++i) {
    // 16-bit samples come low byte first. 8-bit ones are unsigned around 128, so 0 becomes -32768,
    // 128 becomes 0 and 255 becomes 32512.
    if (is16Bit)
      // "Native endian" data comes from little-endian authoring machines in practice.
      out.samples.push_back(int16_t(uint16_t(data[i * 2]) | uint16_t(data[i * 2 + 1] << 8)));
    else
      out.samples.push_back(int16_t((int(data[i]) - 128) * 256));
  }
  return true;
}

bool decodeAdpcm(const uint8_t* data, size_t size, bool stereo, Pcm& out, std::string& error) {
  out.channels = stereo ? 2 : 1;
  BitReader in(data, size);
  if (!in.has(2)) {
    error = "ADPCM data is empty";
    return false;
  }
  // The code width is given once for the whole data: 0 to 3 stands for 2 to 5 bits.
  const int bits = int(in.read(2)) + 2;
  const int channels = out.channels;
  AdpcmChannel ch[2];
  // Each packet: per channel a 16-bit first sample and a 6-bit step index, then up to 4095
  // frames of codes, channels interleaved.
  while (in.has(size_t(channels) * 22)) {
    if (out.frames() >= kMaxPcmFrames) break;
    for (int c = 0; c < channels; ++c) {
      ch[c].sample = int16_t(uint16_t(in.read(16)));
      // Six bits reach 63 at most, so a start index from the data stays inside kStepTable.
      ch[c].index = int(in.read(6));
      out.samples.push_back(int16_t(ch[c].sample));
    }
    // Checks for a whole frame, so stereo data that ends early does not leave a left sample
    // without its right one.
    for (int i = 0; i < 4095 && in.has(size_t(channels * bits)); ++i)
      for (int c = 0; c < channels; ++c) out.samples.push_back(ch[c].decode(in.read(bits), bits));
  }
  return true;
}

bool decodeSound(const SoundDef& def, Pcm& out, std::string& error) {
  out = Pcm();
  // The rate is set here because decodeUncompressed and decodeAdpcm set just the channels.
  out.rate = def.rate;
  out.channels = def.stereo ? 2 : 1;
  switch (def.format) {
    case SoundFormat::UncompressedNativeEndian:
    case SoundFormat::UncompressedLittleEndian:
      return decodeUncompressed(def.data.data(), def.data.size(), def.is16Bit, def.stereo, out,
                                error);
    case SoundFormat::Adpcm:
      return decodeAdpcm(def.data.data(), def.data.size(), def.stereo, out, error);
    case SoundFormat::Mp3: {
      Mp3Decoder mp3;
      return mp3.feed(def.data.data(), def.data.size(), out, error);
    }
    default:
      error = "sound format " + std::to_string(int(def.format)) + " is not supported";
      return false;
  }
}

}  // namespace sound
}  // namespace swf
