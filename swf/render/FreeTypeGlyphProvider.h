// The player's built-in glyph provider: outlines of device-font text from the system's fonts,
// found through fontconfig and read with FreeType. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "swf/player/GlyphProvider.h"

namespace swf {
namespace render {

class FreeTypeGlyphProvider : public GlyphProvider {
 public:
  FreeTypeGlyphProvider();
  ~FreeTypeGlyphProvider() override;
  FreeTypeGlyphProvider(const FreeTypeGlyphProvider&) = delete;
  FreeTypeGlyphProvider& operator=(const FreeTypeGlyphProvider&) = delete;

  // The font is matched by name (a "-Bold"/"-Italic" style suffix is understood), bold and
  // italic; characters it lacks come from a font that has them (CJK included) when there is
  // one. The outline uses non-zero winding, as font files do. Bold is synthesised when the
  // matched face has no bold weight.
  bool glyph(const FontDef& font, uint16_t code, ShapeDef& outline, float& advance) override;

 private:
  struct Face {
    void* face = nullptr;  // FT_Face
    bool bold = false;     // the face itself is bold
  };
  Face* faceFor(const std::string& family, bool bold, bool italic, uint16_t code);
  Face* load(const std::string& path, int index);

  void* library_ = nullptr;                 // FT_Library
  std::map<std::string, Face*> byRequest_;  // "family|b|i" or "family|b|i|code" -> face
  std::map<std::string, Face> byFile_;      // "path#index" -> loaded face
};

}  // namespace render
}  // namespace swf
