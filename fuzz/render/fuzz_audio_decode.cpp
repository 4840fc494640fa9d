// Fuzzes the one sound decoding path (MP3, Ogg, and the rest through libsndfile): any input
// decodes within the length limit or fails with a log line.
#include <cstddef>
#include <cstdint>

#include "engine/base/Log.h"
#include "engine/sound/SoundDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::LogSink quiet = engine::silenceLog();
  (void)quiet;
  engine::sound::Pcm pcm;
  if (engine::sound::decodeSoundData(data, size, pcm, "fuzz")) {
    volatile size_t frames = pcm.frames();
    (void)frames;
  }
  return 0;
}
