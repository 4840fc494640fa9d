// DefineShape 1-4, glyph outlines, DefineFont 1-3 with their info tags, DefineText 1-2.
#include <algorithm>
#include <string>

#include "swf/parse/TagParsers.h"

namespace swf {
namespace {

// Shape versions differ in colour width and extended counts: 1 = DefineShape, ... 4.
struct ShapeVersion {
  int v;
  // Versions 1 and 2 store three-byte colours, which rgb() makes opaque; from version 3 on an
  // alpha byte follows.
  bool alpha() const { return v >= 3; }
};

RGBA readColor(Reader& r, bool alpha) { return alpha ? r.rgba() : r.rgb(); }

Gradient readGradient(Reader& r, ShapeVersion sv, bool focal) {
  Gradient g;
  r.align();
  g.spread = static_cast<SpreadMode>(r.ub(2));
  g.interpolation = static_cast<InterpolationMode>(r.ub(2));
  unsigned count = r.ub(4);
  if (static_cast<uint8_t>(g.spread) > 2) g.spread = SpreadMode::Pad;  // reserved value
  // The field is two bits wide, so 2 and 3 can occur though the enum has no such values.
  if (static_cast<uint8_t>(g.interpolation) > 1) g.interpolation = InterpolationMode::Normal;
  // A 4-bit count allows at most 15 records, so this reservation stays small whatever the file
  // says. A count of zero leaves the list empty.
  g.records.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    GradientRecord rec;
    rec.ratio = r.u8();
    rec.color = readColor(r, sv.alpha());
    g.records.push_back(rec);
  }
  // The focal point follows the colour records and exists only for fill type 0x13. It is signed
  // 8.8 fixed, so -64 gives -0.25.
  if (focal) g.focalPoint = static_cast<float>(r.s16()) / 256.0f;
  return g;
}

FillStyle readFillStyle(Reader& r, ShapeVersion sv) {
  FillStyle f;
  uint8_t type = r.u8();
  switch (type) {
    case 0x00:
      f.type = FillType::Solid;
      f.color = readColor(r, sv.alpha());
      break;
    case 0x10:
    case 0x12:
    case 0x13:
      f.type = static_cast<FillType>(type);
      f.matrix = r.matrix();
      f.gradient = readGradient(r, sv, type == 0x13);
      break;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      f.type = static_cast<FillType>(type);
      f.bitmapId = r.u16();
      f.matrix = r.matrix();
      break;
    default:
      // The type decides how long the record is, so after an unknown one nothing that follows in
      // the tag could be located.
      r.fail("unknown fill style type " + std::to_string(type));
  }
  return f;
}

std::vector<FillStyle> readFillStyles(Reader& r, ShapeVersion sv) {
  size_t count = r.u8();
  // In version 1 a byte of 0xFF simply means 255 styles. Later versions use it as an escape for a
  // 16-bit count.
  if (count == 0xFF && sv.v >= 2) count = r.u16();
  // Every fill style takes at least its type byte, so a larger count cannot be genuine. The test
  // and the charge both come before reserve(), which would otherwise allocate on the file's word
  // alone.
  if (count > r.remaining())
    r.fail("fill style count " + std::to_string(count) + " exceeds the tag");
  r.chargeRecords(count, sizeof(FillStyle));
  std::vector<FillStyle> v;
  v.reserve(count);
  for (size_t i = 0; i < count; ++i) v.push_back(readFillStyle(r, sv));
  return v;
}

std::vector<LineStyle> readLineStyles(Reader& r, ShapeVersion sv) {
  size_t count = r.u8();
  if (count == 0xFF) count = r.u16();
  // Each line style holds at least a two-byte width, so half the remaining bytes is an upper limit
  // for the count.
  if (count > r.remaining() / 2)
    r.fail("line style count " + std::to_string(count) + " exceeds the tag");
  r.chargeRecords(count, sizeof(LineStyle));
  std::vector<LineStyle> v;
  v.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    LineStyle l;
    l.width = r.u16();
    if (sv.v >= 4) {
      readLineStyle2Flags(r, l);
      if (l.hasFill) {
        l.fill = readFillStyle(r, sv);
        // A solid fill is also copied to `color`, so code that looks only at `color` gets the
        // right one. hasFill stays set.
        if (l.fill.type == FillType::Solid) l.color = l.fill.color;
      } else {
        l.color = r.rgba();
      }
    } else {
      l.color = readColor(r, sv.alpha());
    }
    v.push_back(l);
  }
  return v;
}

// Coordinates add up in 32 bits with wrap-around: a hostile file may overflow them, which must
// not be undefined behaviour (the shape is garbage then, but bounded garbage).
inline Twips wrapAdd(Twips a, int32_t b) {
  // Unsigned addition wraps modulo 2^32 by definition. For 5 + -3 the second term becomes
  // 4294967293, and the sum wraps round to 2.
  return static_cast<Twips>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Reads SHAPERECORDs until the end record into `groups`. groups.back() holds the initial styles.
void readShapeRecords(Reader& r, ShapeVersion sv, std::vector<StyleGroup>& groups) {
  r.align();
  // These widths apply to the style indices of later records, until a record with new styles
  // replaces them.
  unsigned fillBits = r.ub(4);
  unsigned lineBits = r.ub(4);
  Twips x = 0, y = 0;
  uint16_t fill0 = 0, fill1 = 0, line = 0;
  Path current;
  bool open = false;
  // Stores the path in the last group, so it must run before a new group is pushed. A path without
  // edges, as left by two style changes in a row, is dropped.
  auto closePath = [&]() {
    if (open && !current.edges.empty()) {
      r.charge(sizeof(Path));
      groups.back().paths.push_back(std::move(current));
    }
    // Moving from `current` leaves its edge list in an unspecified state, so it is rebuilt before
    // reuse.
    current = Path();
    open = false;
  };
  // Captures the pen position and style selection as they are now, so x, y and the three indices
  // must be up to date before the call.
  auto startPath = [&]() {
    current = Path();
    current.fill0 = fill0;
    current.fill1 = fill1;
    current.line = line;
    current.startX = x;
    current.startY = y;
    open = true;
  };
  auto checked = [&](uint32_t index, size_t count) -> uint16_t {
    // An index past the array selects nothing; the renderer may then trust every index.
    return index <= count ? static_cast<uint16_t>(index) : 0;
  };
  for (;;) {
    bool isEdge = r.flag();
    if (!isEdge) {
      bool newStyles = r.flag();
      bool hasLine = r.flag();
      bool hasFill1 = r.flag();
      bool hasFill0 = r.flag();
      bool moveTo = r.flag();
      if (!newStyles && !hasLine && !hasFill1 && !hasFill0 && !moveTo) break;  // EndShapeRecord
      // The finished path has to be stored before anything below changes the pen, the selection or
      // the current group.
      closePath();
      if (moveTo) {
        unsigned n = r.ub(5);
        // A move gives an absolute position, unlike the edges below, which are relative: with the
        // pen at 100, a move to 40 sets x to 40, not 140.
        x = r.sb(n);
        y = r.sb(n);
      }
      // The indices precede any new style arrays in the record and use the old bit widths, so they
      // are read here and checked only once the right arrays are known. A width of 0 reads as
      // index 0.
      uint32_t f0 = hasFill0 ? r.ub(fillBits) : fill0;
      uint32_t f1 = hasFill1 ? r.ub(fillBits) : fill1;
      uint32_t ln = hasLine ? r.ub(lineBits) : line;
      if (newStyles) {
        // Indices given in the same record refer to the new arrays; unset ones reset to none.
        r.charge(sizeof(StyleGroup));
        StyleGroup g;
        g.fills = readFillStyles(r, sv);
        g.lines = readLineStyles(r, sv);
        // The group is pushed only after both arrays are read. From here groups.back() is the new
        // group, so the checks below measure the indices against its arrays.
        groups.push_back(std::move(g));
        if (!hasFill0) f0 = 0;
        if (!hasFill1) f1 = 0;
        if (!hasLine) ln = 0;
        r.align();
        // The new arrays may need wider or narrower indices, so fresh widths follow them. Keeping
        // the old ones would misread every later style change.
        fillBits = r.ub(4);
        lineBits = r.ub(4);
      }
      fill0 = checked(f0, groups.back().fills.size());
      fill1 = checked(f1, groups.back().fills.size());
      line = checked(ln, groups.back().lines.size());
      startPath();
      continue;
    }
    // Edges may come before any style change. Their path starts at the current pen with no styles
    // selected.
    if (!open) startPath();
    bool straight = r.flag();
    // The file stores the width less two, so the 4-bit field covers 2 to 17 bits.
    unsigned n = r.ub(4) + 2;
    Edge e;
    if (straight) {
      int32_t dx = 0, dy = 0;
      // A set flag means both deltas are present. Otherwise one more flag picks the axis, set for
      // vertical, and the other delta stays 0.
      if (r.flag()) {
        dx = r.sb(n);
        dy = r.sb(n);
      } else if (r.flag()) {
        dy = r.sb(n);
      } else {
        dx = r.sb(n);
      }
      x = wrapAdd(x, dx);
      y = wrapAdd(y, dy);
      // The control point is set to the anchor, so code that visits both points, such as the
      // bounds loop in parseGlyphShape(), meets no stray origin.
      e.controlX = e.anchorX = x;
      e.controlY = e.anchorY = y;
      e.curve = false;
    } else {
      // The control point is relative to the pen and the anchor to the control point. From x = 100
      // with cdx = 10 and adx = -4, the control lands at 110 and the anchor at 106.
      int32_t cdx = r.sb(n), cdy = r.sb(n), adx = r.sb(n), ady = r.sb(n);
      e.controlX = wrapAdd(x, cdx);
      e.controlY = wrapAdd(y, cdy);
      x = wrapAdd(e.controlX, adx);
      y = wrapAdd(e.controlY, ady);
      e.anchorX = x;
      e.anchorY = y;
      e.curve = true;
    }
    r.charge(sizeof(Edge));
    current.edges.push_back(e);
  }
  // No style change follows the last path, so it is stored here.
  closePath();
  r.align();
}

}  // namespace

// The fields fill exactly 16 bits and must be read in this order, since several are single bits
// with nothing to mark them. The width has already been read by the caller, and a colour or fill
// follows.
void readLineStyle2Flags(Reader& r, LineStyle& l) {
  r.align();
  l.startCap = static_cast<CapStyle>(r.ub(2));
  l.join = static_cast<JoinStyle>(r.ub(2));
  l.hasFill = r.flag();
  l.noHScale = r.flag();
  l.noVScale = r.flag();
  l.pixelHinting = r.flag();
  // These five bits carry nothing we use but must be consumed to reach noClose.
  r.ub(5);
  l.noClose = r.flag();
  l.endCap = static_cast<CapStyle>(r.ub(2));
  if (static_cast<uint8_t>(l.startCap) > 2) l.startCap = CapStyle::Round;
  if (static_cast<uint8_t>(l.endCap) > 2) l.endCap = CapStyle::Round;
  if (static_cast<uint8_t>(l.join) > 2) l.join = JoinStyle::Round;
  // The limit is in the file only for miter joins; reading it for others would eat the start of
  // the colour or fill. It is 8.8 fixed, so 640 gives 2.5.
  if (l.join == JoinStyle::Miter) l.miterLimit = static_cast<float>(r.u16()) / 256.0f;
}

// ShapeVersion is local to this file, so other callers pass a plain number. `groups` must not be
// empty, because paths and index checks use groups.back().
void readShapeRecordsOf(Reader& r, int version, std::vector<StyleGroup>& groups) {
  readShapeRecords(r, ShapeVersion{version}, groups);
}

std::shared_ptr<ShapeDef> parseDefineShape(Reader& r, uint16_t code) {
  ShapeVersion sv{code == tags::DefineShape    ? 1
                  : code == tags::DefineShape2 ? 2
                  : code == tags::DefineShape3 ? 3
                                               : 4};
  auto shape = std::make_shared<ShapeDef>();
  shape->tagCode = code;
  shape->id = r.u16();
  shape->bounds = r.rect();
  // Older versions carry one rectangle, so it serves as both; version 4 overwrites this with its
  // own.
  shape->edgeBounds = shape->bounds;
  if (sv.v >= 4) {
    shape->edgeBounds = r.rect();
    uint8_t flags = r.u8();
    shape->usesFillWindingRule = (flags & 0x04) != 0;
    shape->usesNonScalingStrokes = (flags & 0x02) != 0;
    shape->usesScalingStrokes = (flags & 0x01) != 0;
  }
  StyleGroup first;
  first.fills = readFillStyles(r, sv);
  first.lines = readLineStyles(r, sv);
  // The first group must be in place before the records are read, since they refer to its arrays
  // from the start.
  shape->groups.push_back(std::move(first));
  readShapeRecords(r, sv, shape->groups);
  return shape;
}

std::shared_ptr<ShapeDef> parseGlyphShape(Reader& r) {
  // Charged for every glyph, even an empty one, so a font listing many blank glyphs still counts
  // against the budget.
  r.charge(sizeof(ShapeDef) + sizeof(StyleGroup) + sizeof(FillStyle));
  auto shape = std::make_shared<ShapeDef>();
  StyleGroup g;
  FillStyle solid;
  solid.type = FillType::Solid;
  solid.color = RGBA{0, 0, 0, 255};
  // Glyph records carry no style arrays, so this one opaque black fill makes index 1 valid. Any
  // higher fill index and every line index falls back to 0.
  g.fills.push_back(solid);
  shape->groups.push_back(std::move(g));
  if (r.remaining() == 0) return shape;  // a space: no outline at all
  readShapeRecords(r, ShapeVersion{1}, shape->groups);
  // Glyph bounds come from the font's layout when it has one; compute them from the points.
  bool any = false;
  for (const StyleGroup& grp : shape->groups)
    for (const Path& p : grp.paths) {
      auto grow = [&](Twips px, Twips py) {
        if (!any) {
          // The first point seeds the box. Growing from the default rectangle instead would pull
          // the origin into every glyph.
          shape->bounds = TwipsRect{px, px, py, py};
          any = true;
        }
        if (px < shape->bounds.xMin) shape->bounds.xMin = px;
        if (px > shape->bounds.xMax) shape->bounds.xMax = px;
        if (py < shape->bounds.yMin) shape->bounds.yMin = py;
        if (py > shape->bounds.yMax) shape->bounds.yMax = py;
      };
      grow(p.startX, p.startY);
      for (const Edge& e : p.edges) {
        // A quadratic curve stays within the triangle of its start, control and end points, so the
        // box may be larger than the outline but never cuts it.
        grow(e.controlX, e.controlY);
        grow(e.anchorX, e.anchorY);
      }
    }
  shape->edgeBounds = shape->bounds;
  return shape;
}

namespace {

// Glyph i starts at offsets[i] of the table that starts at `tableStart` and runs to the next
// higher offset of any glyph (the last one to `end`). Authoring tools do not always write the
// offsets in glyph order, and Flash reads each glyph where its offset points, so neither do we
// assume it; an offset outside the glyph area gives that glyph no outline.
void readGlyphs(Reader& r, size_t tableStart, const std::vector<uint32_t>& offsets, size_t end,
                FontDef& font) {
  std::vector<size_t> starts;
  starts.reserve(offsets.size());
  for (uint32_t o : offsets) starts.push_back(tableStart + o);
  // Only the copy is sorted. `starts` keeps the file's order, because a glyph's place in
  // font.glyphs is the index that text refers to.
  std::vector<size_t> sorted(starts);
  std::sort(sorted.begin(), sorted.end());
  const size_t glyphArea = r.position();  // just past the offset table
  font.glyphs.reserve(offsets.size());
  for (size_t from : starts) {
    if (from < glyphArea || from > end) {
      // An empty window makes parseGlyphShape() return a shape without paths, so later glyphs keep
      // their index.
      Reader none = r.window(end, end);
      font.glyphs.push_back(parseGlyphShape(none));
      continue;
    }
    // The search is for a strictly higher offset, so glyphs that share one get the same outline.
    // For starts 20, 50, 20 and end 90, glyphs 0 and 2 read 20..50 and glyph 1 reads 50..90.
    auto next = std::upper_bound(sorted.begin(), sorted.end(), from);
    const size_t to = next == sorted.end() ? end : std::min(*next, end);
    Reader g = r.window(from, to);
    font.glyphs.push_back(parseGlyphShape(g));
  }
  // The windows consumed nothing, so the reader still stands after the offset table. The caller
  // expects it at `end`, where the codes begin.
  if (r.position() < end) r.skip(end - r.position());
}

}  // namespace

std::shared_ptr<FontDef> parseDefineFont(Reader& r, uint16_t code) {
  auto font = std::make_shared<FontDef>();
  font->tagCode = code;
  font->id = r.u16();
  if (code == tags::DefineFont) {
    if (r.remaining() == 0) return font;
    size_t tableStart = r.position();
    uint16_t first = r.u16();
    // DefineFont stores no glyph count. The first glyph follows the table directly, so its offset
    // is the table's size: 8 bytes of two-byte offsets mean 4 glyphs. The two bytes already read
    // are added back in the range check below.
    size_t count = first / 2;
    if (count == 0 || first > r.remaining() + 2) r.fail("DefineFont offset table out of range");
    std::vector<uint32_t> offsets;
    offsets.reserve(count);
    offsets.push_back(first);
    for (size_t i = 1; i < count; ++i) offsets.push_back(r.u16());
    readGlyphs(r, tableStart, offsets, r.size(), *font);
    return font;
  }
  // DefineFont2 / DefineFont3.
  uint8_t flags = r.u8();
  font->hasLayout = (flags & 0x80) != 0;
  font->shiftJis = (flags & 0x40) != 0;
  font->smallText = (flags & 0x20) != 0;
  font->ansi = (flags & 0x10) != 0;
  bool wideOffsets = (flags & 0x08) != 0;
  font->wideCodes = (flags & 0x04) != 0;
  font->italic = (flags & 0x02) != 0;
  font->bold = (flags & 0x01) != 0;
  font->language = r.u8();
  font->name = r.fixedString(r.u8());
  font->emSize = code == tags::DefineFont3 ? 20480 : 1024;
  size_t count = r.u16();
  // Glyph and code table offsets both count from here, so this is taken before any offset is read.
  size_t tableStart = r.position();
  size_t offsetSize = wideOffsets ? 4 : 2;
  if (count > r.remaining() / offsetSize)
    r.fail("glyph count " + std::to_string(count) + " exceeds the tag");
  std::vector<uint32_t> offsets;
  offsets.reserve(count);
  for (size_t i = 0; i < count; ++i) offsets.push_back(wideOffsets ? r.u32() : r.u16());
  size_t codeTableOffset = 0;
  // With glyphs the offset is required, and a tag cut short here fails. A font without glyphs may
  // end before it.
  if (count > 0 || r.remaining() >= offsetSize) codeTableOffset = wideOffsets ? r.u32() : r.u16();
  size_t codeStart = tableStart + codeTableOffset;
  // Returns before the range check, so a font with no glyphs is accepted whatever its code table
  // offset holds.
  if (count == 0) return font;
  if (codeStart > r.size() || codeStart < r.position())
    r.fail("font code table offset out of range");
  readGlyphs(r, tableStart, offsets, codeStart, *font);
  font->codes.reserve(count);
  for (size_t i = 0; i < count; ++i) font->codes.push_back(font->wideCodes ? r.u16() : r.u8());
  if (font->hasLayout) {
    font->ascent = r.s16();
    font->descent = r.s16();
    font->leading = r.s16();
    if (count > r.remaining() / 2) r.fail("font advance table exceeds the tag");
    font->advances.reserve(count);
    for (size_t i = 0; i < count; ++i) font->advances.push_back(r.s16());
    // A rectangle can take as little as one byte in the file but much more in memory, so the
    // expansion is charged first.
    r.chargeRecords(count, sizeof(TwipsRect));
    font->glyphBounds.reserve(count);
    for (size_t i = 0; i < count; ++i) font->glyphBounds.push_back(r.rect());
    // Some writers stop before the kerning table; a missing count means no kerning.
    if (r.remaining() >= 2) {
      size_t kerningCount = r.u16();
      // Two character codes of one or two bytes each, plus a two-byte adjustment.
      size_t recordSize = font->wideCodes ? 6 : 4;
      if (kerningCount > r.remaining() / recordSize) r.fail("kerning table exceeds the tag");
      font->kerning.reserve(kerningCount);
      for (size_t i = 0; i < kerningCount; ++i) {
        KerningPair k;
        k.left = font->wideCodes ? r.u16() : r.u8();
        k.right = font->wideCodes ? r.u16() : r.u8();
        k.adjustment = r.s16();
        font->kerning.push_back(k);
      }
    }
  }
  return font;
}

// Amends a font already in the dictionary, so the font's own tag must have been parsed first.
void parseDefineFontInfo(Reader& r, uint16_t code, MovieDef& movie) {
  uint16_t id = r.u16();
  auto it = movie.characters.find(id);
  if (it == movie.characters.end() || it->second->kind != CharacterKind::Font) return;  // ignored
  auto* font = static_cast<FontDef*>(it->second.get());
  font->name = r.fixedString(r.u8());
  // The bit positions differ from those in DefineFont2: bold is 0x02 here and 0x01 there.
  uint8_t flags = r.u8();
  font->smallText = (flags & 0x20) != 0;
  font->shiftJis = (flags & 0x10) != 0;
  font->ansi = (flags & 0x08) != 0;
  font->italic = (flags & 0x04) != 0;
  font->bold = (flags & 0x02) != 0;
  font->wideCodes = (flags & 0x01) != 0;
  if (code == tags::DefineFontInfo2) {
    font->language = r.u8();
    // DefineFontInfo2 codes are read as two bytes whatever the flag says, so this must be set
    // before the loop below.
    font->wideCodes = true;
  }
  font->codes.clear();
  size_t count = font->glyphs.size();
  // Stops quietly when the tag runs short, so `codes` can end up shorter than `glyphs`.
  for (size_t i = 0; i < count && r.remaining() >= (font->wideCodes ? 2u : 1u); ++i)
    font->codes.push_back(font->wideCodes ? r.u16() : r.u8());
}

std::shared_ptr<TextDef> parseDefineText(Reader& r, uint16_t code) {
  auto text = std::make_shared<TextDef>();
  text->tagCode = code;
  text->id = r.u16();
  text->bounds = r.rect();
  text->matrix = r.matrix();
  unsigned glyphBits = r.u8();
  unsigned advanceBits = r.u8();
  if (glyphBits > 32 || advanceBits > 32) r.fail("DefineText glyph or advance bits above 32");
  bool alpha = code == tags::DefineText2;
  // Settings carry over from one record to the next until a record changes them.
  TextRecord state;
  Twips penX = 0;
  for (;;) {
    uint8_t head = r.u8();
    if (head == 0) break;  // EndOfRecordsFlag
    r.charge(sizeof(TextRecord));
    TextRecord rec;
    rec.fontId = state.fontId;
    rec.color = state.color;
    rec.height = state.height;
    rec.y = state.y;
    // Without an x of its own, a record continues where the last one ended: from x = 100 with
    // advances of 30 and 40, the next starts at 170.
    rec.x = penX;
    if (head & 0x08) rec.fontId = r.u16();
    if (head & 0x04) rec.color = alpha ? r.rgba() : r.rgb();
    if (head & 0x01) rec.x = r.s16();
    if (head & 0x02) rec.y = r.s16();
    // The height shares its flag with the font id but comes after the colour and offsets in the
    // file, hence the second test of the same bit.
    if (head & 0x08) rec.height = r.u16();
    size_t count = r.u8();
    r.chargeRecords(count, sizeof(GlyphEntry));
    rec.glyphs.reserve(count);
    Twips x = rec.x;
    for (size_t i = 0; i < count; ++i) {
      GlyphEntry g;
      // The entries are packed bit to bit with no alignment between them; only the end of the list
      // is padded to a byte.
      g.index = r.ub(glyphBits);
      g.advance = r.sb(advanceBits);
      x = wrapAdd(x, g.advance);
      rec.glyphs.push_back(g);
    }
    r.align();
    penX = x;
    state = rec;
    text->records.push_back(std::move(rec));
  }
  return text;
}

}  // namespace swf
