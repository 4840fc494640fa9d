// Outlines for device-font text (fonts that carry no glyph shapes); swf/render implements it.
#pragma once

#include <cstdint>

#include "swf/parse/Font.h"
#include "swf/parse/Shape.h"

namespace swf {

class GlyphProvider {
 public:
  virtual ~GlyphProvider() = default;

  // Fills `outline` with the glyph of `code` (UCS-2) of a font named like `font` (name, bold,
  // italic) in an EM square of 1024 units, y down, baseline at 0, one solid fill at index 1,
  // and sets `advance` in EM units. False when no glyph is available (nothing is drawn).
  virtual bool glyph(const FontDef& font, uint16_t code, ShapeDef& outline, float& advance) = 0;
};

}  // namespace swf
