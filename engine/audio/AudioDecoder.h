// Sound files to 16-bit PCM: MP3 through mpg123, Ogg Vorbis through libvorbisfile, WAV, FLAC
// and the other formats libsndfile reads through libsndfile. The format is read from the data,
// not the file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct PcmData {
  int channels = 0;              // 1 or 2
  int sampleRate = 0;            // frames per second
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const {
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
  double seconds() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0; }
};

class AudioDecoder {
 public:
  // Decoded sounds longer than this are refused (they are held in memory whole).
  static constexpr size_t kMaxSamples = 48000u * 2u * 600u;  // ten minutes of 48 kHz stereo

  // Decodes bytes; `what` names them in log lines. False with a log line for an unknown,
  // corrupt, empty or oversized sound, or one with more than two channels.
  static bool decode(const unsigned char* data, size_t length, PcmData* out,
                     const std::string& what);
  // Reads a file (full path) and decodes it.
  static bool decodeFile(const std::string& path, PcmData* out);
};

}  // namespace engine
