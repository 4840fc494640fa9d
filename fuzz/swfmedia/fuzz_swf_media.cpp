// Bitmap and sound decoding on arbitrary bytes: byte 0 chooses the kind and the declared sizes,
// the rest is the payload. Nothing may crash, hang or allocate beyond the caps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "swf/render/BitmapDecoder.h"
#include "swf/sound/SoundDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t pick = data[0];
  const uint16_t w = uint16_t(data[1] | (data[2] << 8)), h = uint16_t(data[3] | (data[4] << 8));
  data += 5;
  size -= 5;
  std::string error;
  if (pick & 0x80) {
    swf::SoundDef sound;
    static const swf::SoundFormat formats[] = {swf::SoundFormat::UncompressedNativeEndian,
                                               swf::SoundFormat::Adpcm, swf::SoundFormat::Mp3,
                                               swf::SoundFormat::UncompressedLittleEndian};
    sound.format = formats[pick & 3];
    sound.stereo = (pick & 4) != 0;
    sound.is16Bit = (pick & 8) != 0;
    sound.data.assign(data, data + size);
    swf::sound::Pcm pcm;
    swf::sound::decodeSound(sound, pcm, error);
    return 0;
  }
  swf::BitmapDef bitmap;
  static const swf::BitmapKind kinds[] = {swf::BitmapKind::Jpeg, swf::BitmapKind::Jpeg2,
                                          swf::BitmapKind::Jpeg3, swf::BitmapKind::Lossless,
                                          swf::BitmapKind::Lossless2};
  bitmap.kind = kinds[pick % 5];
  bitmap.width = w;
  bitmap.height = h;
  bitmap.losslessFormat = uint8_t(3 + ((pick >> 3) % 3));
  bitmap.colorTableSize = uint16_t(1 + (w & 0xFF));
  // Jpeg3's alpha plane is the second half when asked for.
  if (bitmap.kind == swf::BitmapKind::Jpeg3 && (pick & 0x40)) {
    bitmap.data.assign(data, data + size / 2);
    bitmap.alphaData.assign(data + size / 2, data + size);
  } else {
    bitmap.data.assign(data, data + size);
  }
  swf::render::DecodedBitmap out;
  swf::render::decodeBitmap(bitmap, out, error);
  return 0;
}
