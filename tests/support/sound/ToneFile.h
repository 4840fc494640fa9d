// Test helpers for sound: a per-run output folder and tone files written with libsndfile.
#pragma once

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

namespace engine {
namespace test {

inline std::string outputDir() {
  std::string dir = std::string(GAME_BINARY_DIR) + "/test-output";
  ::mkdir(dir.c_str(), 0755);
  dir += "/sound";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

// Writes `seconds` of a 440 Hz tone in the given libsndfile format; false when this libsndfile
// cannot write it.
inline bool writeTone(const std::string& path, int format, int channels, int rate, double seconds) {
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

}  // namespace test
}  // namespace engine
