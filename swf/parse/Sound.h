// Sounds: event sound definitions, start-sound instructions, stream heads and stream blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "swf/parse/Character.h"

namespace swf {

enum class SoundFormat : uint8_t {
  UncompressedNativeEndian = 0,
  Adpcm = 1,
  Mp3 = 2,
  UncompressedLittleEndian = 3,
  Nellymoser16kHz = 4,
  Nellymoser8kHz = 5,
  Nellymoser = 6,
  Speex = 11,
};

// The file's 2-bit rate code as samples per second.
inline uint32_t soundRateHz(uint8_t code) {
  static const uint32_t rates[4] = {5512, 11025, 22050, 44100};
  return rates[code & 3];
}

// DefineSound (14). For Mp3 the file's leading SeekSamples is split off into mp3SeekSamples
// and `data` holds only MP3 frames; for other formats `data` is the sample data as stored.
struct SoundDef : CharacterDef {
  SoundDef() : CharacterDef(CharacterKind::Sound) {}
  SoundFormat format = SoundFormat::UncompressedLittleEndian;
  uint32_t rate = 44100;
  bool is16Bit = true;
  bool stereo = false;
  uint32_t sampleCount = 0;  // per channel
  int16_t mp3SeekSamples = 0;
  std::vector<uint8_t> data;
};

struct SoundEnvelopePoint {
  uint32_t position44 = 0;                 // in 44.1 kHz samples
  uint16_t leftLevel = 0, rightLevel = 0;  // 0..32768
};

// SOUNDINFO of StartSound / StartSound2.
struct SoundInfo {
  bool syncStop = false;        // stop the sound instead of starting it
  bool syncNoMultiple = false;  // do not start when it is already playing
  bool hasInPoint = false, hasOutPoint = false, hasLoops = false;
  uint32_t inPoint = 0, outPoint = 0;  // 44.1 kHz samples
  uint16_t loops = 1;
  std::vector<SoundEnvelopePoint> envelope;
};

// SoundStreamHead (18) / SoundStreamHead2 (45) of one timeline.
struct SoundStreamHead {
  uint32_t playbackRate = 44100;
  bool playback16Bit = true, playbackStereo = false;
  SoundFormat format = SoundFormat::Mp3;
  uint32_t rate = 44100;
  bool is16Bit = true, stereo = false;
  uint16_t samplesPerBlock = 0;  // average samples per frame
  int16_t latencySeek = 0;       // Mp3 only
};

// SoundStreamBlock (19): the stream's data for one frame. For Mp3 the file's SampleCount and
// SeekSamples are split off; `data` holds the MP3 frames (or the raw samples otherwise).
struct SoundStreamBlock {
  uint16_t mp3SampleCount = 0;
  int16_t mp3SeekSamples = 0;
  std::vector<uint8_t> data;
};

}  // namespace swf
