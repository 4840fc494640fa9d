// Fuzzes sound decoding from bytes (MP3 through mpg123, the rest through libsndfile): any input
// decodes within the length limit or fails with a log line.
#include <cstddef>
#include <cstdint>

#include "engine/audio/AudioDecoder.h"
#include "engine/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::LogSink quiet = engine::silenceLog();
  (void)quiet;
  engine::PcmData pcm;
  if (engine::AudioDecoder::decode(data, size, &pcm, "fuzz")) {
    volatile size_t frames = pcm.frames();
    (void)frames;
  }
  return 0;
}
