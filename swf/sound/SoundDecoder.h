// Turns SWF sound data (uncompressed, ADPCM, MP3) into 16-bit PCM at the data's own rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/Sound.h"

namespace swf {
namespace sound {

struct Pcm {
  uint32_t rate = 44100;
  int channels = 1;              // 1 or 2
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// Longest sound we decode: ten minutes at 44.1 kHz stereo. Longer data is cut there.
constexpr size_t kMaxPcmFrames = size_t(44100) * 600;

// Decodes `size` bytes of `format` sound. Appends to `out` (whose rate and channels are set
// from the arguments). False with `error` when the format is not supported or the data is
// corrupt; whatever decoded before the fault stays in `out`.
bool decodeUncompressed(const uint8_t* data, size_t size, bool is16Bit, bool stereo, Pcm& out,
                        std::string& error);
bool decodeAdpcm(const uint8_t* data, size_t size, bool stereo, Pcm& out, std::string& error);

// An MP3 decoder that keeps its state between calls, so a stream's blocks can be fed one by
// one (frames may straddle blocks).
class Mp3Decoder {
 public:
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;
  // Feeds bytes and appends every whole decoded frame to `out` (its rate and channels follow
  // the stream). False with `error` when the decoder cannot start or the data is rejected.
  bool feed(const uint8_t* data, size_t size, Pcm& out, std::string& error);

 private:
  void* handle_ = nullptr;
  bool failed_ = false;
};

// A whole DefineSound. Nellymoser and Speex are refused with an error.
bool decodeSound(const SoundDef& def, Pcm& out, std::string& error);

}  // namespace sound
}  // namespace swf
