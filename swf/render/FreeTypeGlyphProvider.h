// The player's built-in glyph provider: outlines of device-font text from the system's fonts,
// through the graphics layer's glyph source (fontconfig and FreeType on Linux). Main thread only.
#pragma once

#include <cstdint>

#include "swf/player/GlyphProvider.h"

namespace swf {
namespace render {

class FreeTypeGlyphProvider : public GlyphProvider {
 public:
  FreeTypeGlyphProvider() = default;
  ~FreeTypeGlyphProvider() override = default;
  FreeTypeGlyphProvider(const FreeTypeGlyphProvider&) = delete;
  FreeTypeGlyphProvider& operator=(const FreeTypeGlyphProvider&) = delete;

  // The font is matched by name (a "-Bold"/"-Italic" style suffix is understood), bold and
  // italic; characters it lacks come from a font that has them (CJK included) when there is
  // one. The outline uses non-zero winding, as font files do. Bold is synthesised when the
  // matched face has no bold weight.
  bool glyph(const FontDef& font, uint16_t code, ShapeDef& outline, float& advance) override;
};

}  // namespace render
}  // namespace swf
