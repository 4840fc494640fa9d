// Reading a plist sprite sheet without GL: the frames of its "frames" dictionary (formats 0 to
// 3 of the usual texture-atlas tools) and the texture file its "metadata" names. Checking that
// a frame fits its texture is left to the caller, which knows the texture.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {

class PlistValue;

struct SheetFrame {
  std::string name;
  // In texture pixels, y from the top; for a rotated frame the size as shown (the sheet holds it
  // turned 90° clockwise, rect.size.height wide and rect.size.width high).
  Rect rect;
  bool rotated = false;
  Point offset;                      // from the centre of the untrimmed picture
  Size originalSize;                 // the untrimmed picture
  std::vector<std::string> aliases;  // other names of the frame (format 3)

  // Width and height the frame takes in the sheet.
  Size footprint() const { return rotated ? Size(rect.size.height, rect.size.width) : rect.size; }
};

struct SpriteSheet {
  int format = 0;
  std::string textureFile;  // as named by the metadata; empty when it names none
  std::vector<SheetFrame> frames;
  // Frames that could not be read, with the reason (each a complete log line's text).
  std::vector<std::string> skipped;
};

// Parses sheet bytes. False with *error set when the bytes are not a property list, not a sheet
// (no "frames" dictionary) or of an unknown format; frames that cannot be read (bad numbers,
// empty or negative sizes) are listed in `skipped`, the others are returned.
bool readSpriteSheet(const char* data, size_t length, SpriteSheet* sheet, std::string* error);

}  // namespace engine
