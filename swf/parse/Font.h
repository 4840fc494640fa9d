// Fonts (glyph outlines, codes, layout) and static texts resolved into positioned glyph runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/Character.h"
#include "swf/parse/Shape.h"
#include "swf/parse/Types.h"

namespace swf {

struct KerningPair {
  uint16_t left = 0, right = 0;
  int16_t adjustment = 0;
};

// DefineFont / DefineFont2 / DefineFont3. Glyph shapes are in an EM square of `emSize`
// units (1024, or 20480 for DefineFont3) with y down and the baseline at y = 0. Each glyph
// shape has one style group with one solid fill (index 1) and no line styles.
// DefineFontInfo / DefineFontInfo2, when present, fill in name, flags and codes of DefineFont.
struct FontDef : CharacterDef {
  FontDef() : CharacterDef(CharacterKind::Font) {}
  std::string name;  // as stored (may be empty); device fonts need a glyph provider
  bool bold = false, italic = false, smallText = false;
  bool shiftJis = false, ansi = false, wideCodes = false;
  uint8_t language = 0;
  uint16_t emSize = 1024;
  std::vector<std::shared_ptr<ShapeDef>> glyphs;
  std::vector<uint16_t> codes;  // code of glyph i (UCS-2 when wideCodes); may be empty
  bool hasLayout = false;
  int16_t ascent = 0, descent = 0, leading = 0;  // EM units
  std::vector<int16_t> advances;                 // EM units, per glyph, when hasLayout
  std::vector<TwipsRect> glyphBounds;            // per glyph, when hasLayout
  std::vector<KerningPair> kerning;

  // True when the font carries no outlines, so text must come from the glyph provider.
  bool isDeviceFont() const { return glyphs.empty(); }
};

struct GlyphEntry {
  uint32_t index = 0;   // into FontDef::glyphs / codes
  int32_t advance = 0;  // twips to the next glyph
};

// A run of glyphs with every inherited setting resolved: font, colour, pen start and height.
struct TextRecord {
  uint16_t fontId = 0;
  std::shared_ptr<const FontDef> font;  // resolved at load end; null when the id is unknown
  RGBA color;
  Twips x = 0, y = 0;   // pen start (baseline) in text space
  uint16_t height = 0;  // EM square height in twips: glyph scale = height / font->emSize
  std::vector<GlyphEntry> glyphs;
};

// DefineText / DefineText2 (the latter with alpha in its colours).
struct TextDef : CharacterDef {
  TextDef() : CharacterDef(CharacterKind::Text) {}
  TwipsRect bounds;
  Matrix matrix;  // text space to character space
  std::vector<TextRecord> records;
};

}  // namespace swf
