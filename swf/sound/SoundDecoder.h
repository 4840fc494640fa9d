// Turns SWF sound data into 16-bit PCM at the data's own rate: uncompressed and ADPCM here, MP3
// through the engine's one decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/Pcm.h"
#include "engine/sound/SoundDecoder.h"
#include "swf/parse/Sound.h"

namespace swf {
namespace sound {

using engine::sound::kMaxPcmFrames;
using engine::sound::Mp3Decoder;
using engine::sound::Pcm;

// Decodes `size` bytes of `format` sound. Appends to `out` (whose rate and channels are set
// from the arguments). False with `error` when the format is not supported or the data is
// corrupt; whatever decoded before the fault stays in `out`.
bool decodeUncompressed(const uint8_t* data, size_t size, bool is16Bit, bool stereo, Pcm& out,
                        std::string& error);
bool decodeAdpcm(const uint8_t* data, size_t size, bool stereo, Pcm& out, std::string& error);

// A whole DefineSound. Nellymoser and Speex are refused with an error.
bool decodeSound(const SoundDef& def, Pcm& out, std::string& error);

}  // namespace sound
}  // namespace swf
