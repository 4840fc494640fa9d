// Decodes SWF bitmap characters (lossless, JPEG with tables, JPEG with an alpha plane, PNG
// payloads) into premultiplied RGBA, checking every declared size against the data first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "swf/parse/Bitmap.h"

namespace swf {
namespace render {

struct DecodedBitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // premultiplied, rows top to bottom
};

// Largest bitmap we decode: matches what a phone's GL can hold as one texture.
constexpr int kMaxBitmapSide = 4096;

// Decodes `def`. On failure returns false with `error` saying why (the caller logs it with the
// character id) and leaves `out` empty. Never allocates more than the declared size allows,
// and the declared size itself is checked against the data before anything is allocated.
bool decodeBitmap(const BitmapDef& def, DecodedBitmap& out, std::string& error);

}  // namespace render
}  // namespace swf
