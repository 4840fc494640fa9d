// Bitmap characters as the file stores them, left encoded for the renderer to decode.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "swf/parse/Character.h"

namespace swf {

enum class BitmapKind : uint8_t {
  Jpeg,       // DefineBits (6): JPEG data without tables; use `jpegTables`
  Jpeg2,      // DefineBitsJPEG2 (21): complete JPEG, or PNG / GIF89a from version 8
  Jpeg3,      // DefineBitsJPEG3 (35): as Jpeg2 plus a zlib alpha plane for JPEG data
  Jpeg4,      // DefineBitsJPEG4 (90): as Jpeg3 plus a deblocking parameter
  Lossless,   // DefineBitsLossless (20): zlib, no alpha
  Lossless2,  // DefineBitsLossless2 (36): zlib, premultiplied ARGB
};

struct BitmapDef : CharacterDef {
  BitmapDef() : CharacterDef(CharacterKind::Bitmap) {}
  BitmapKind kind = BitmapKind::Jpeg2;

  // Jpeg*: the image bytes. Files written by old tools may begin with an extra FF D9 FF D8
  // marker pair before the real SOI; decoders must tolerate or strip it.
  // Lossless*: the zlib stream (colour table, if any, then pixels).
  std::vector<uint8_t> data;

  // Jpeg: the movie's JPEGTables payload (shared by every DefineBits), may be null or empty.
  std::shared_ptr<const std::vector<uint8_t>> jpegTables;
  // Jpeg3/Jpeg4: zlib-compressed alpha plane, one byte per pixel; empty when absent.
  std::vector<uint8_t> alphaData;
  uint16_t deblockParam = 0;  // Jpeg4, 8.8 fixed

  // Lossless*: format 3 = 8-bit colour-mapped, 4 = 15-bit RGB (Lossless only), 5 = 32-bit.
  uint8_t losslessFormat = 0;
  uint16_t width = 0, height = 0;  // Lossless* only; JPEG sizes come from the image itself
  uint16_t colorTableSize = 0;     // format 3: number of entries (the file's value + 1)
};

}  // namespace swf
