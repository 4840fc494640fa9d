// The one decoding path for sound files and MP3 data: MP3 through mpg123, Ogg Vorbis through
// libvorbisfile, WAV, FLAC and the other formats libsndfile reads through libsndfile. The format
// is read from the data, not from a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/sound/Pcm.h"

namespace engine {
namespace sound {

// Decodes a whole sound file held in memory; `what` names it in log lines. False with a log
// line for an unknown, corrupt, empty or oversized sound (over kMaxPcmFrames), or one with more
// than two channels; `out` is then empty.
bool decodeSoundData(const uint8_t* data, size_t length, Pcm& out, const std::string& what);

// An MP3 decoder that keeps its state between calls, so a stream's blocks can be fed one by one
// (frames may straddle blocks).
class Mp3Decoder {
 public:
  Mp3Decoder();
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // Feeds bytes and appends every whole decoded frame to `out` (its rate and channels follow
  // the stream). Samples past kMaxPcmFrames are dropped and truncated() turns true. False with
  // `error` when the decoder cannot start, the layout is not 1 or 2 channels, or the data is
  // rejected; what decoded before stays in `out`.
  bool feed(const uint8_t* data, size_t size, Pcm& out, std::string& error);
  bool truncated() const { return truncated_; }

 private:
  void* handle_ = nullptr;
  bool truncated_ = false;
};

}  // namespace sound
}  // namespace engine
