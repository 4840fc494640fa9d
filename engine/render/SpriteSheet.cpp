// Sprite-sheet plists: formats 0 (numbers), 1 and 2 (rect strings, 2 with rotation) and 3
// (texture rect / sprite offset keys, aliases).
#include "engine/render/SpriteSheet.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/render/Plist.h"

namespace engine {
namespace {

// Drops braces and spaces: "{{1, 2}, {3, 4}}" → "1,2,3,4".
std::string bare(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != '{' && c != '}' && c != ' ') t += c;
  return t;
}

// sscanf's %f also accepts "nan" and "inf", so a successful conversion alone does not prove a
// usable number.
bool allFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// "{x,y}" → two numbers.
bool parsePair(const std::string& s, float* a, float* b) {
  // The %c catches trailing text: "1,2" converts two items and passes, while "1,2,3" converts a
  // third and is refused. The count is tested first, so a and b are read only once both are set.
  char tail = 0;
  return std::sscanf(bare(s).c_str(), "%f,%f%c", a, b, &tail) == 2 && allFinite({*a, *b});
}

// "{{x,y},{w,h}}" → rect.
bool parseRect(const std::string& s, Rect* r) {
  float x, y, w, h;
  char tail = 0;
  if (std::sscanf(bare(s).c_str(), "%f,%f,%f,%f%c", &x, &y, &w, &h, &tail) != 4) return false;
  if (!allFinite({x, y, w, h})) return false;
  *r = Rect(x, y, w, h);
  return true;
}

// An absent key becomes an empty string, which parseRect refuses because nothing converts; a
// required rectangle therefore needs no separate null check.
std::string stringOf(const PlistValue* v) { return v ? v->text() : std::string(); }

// Clears *ok on failure but never sets it, so one flag can gather the result of several reads.
float numberOf(const PlistValue* v, bool* ok) {
  if (!v) {
    *ok = false;
    return 0;
  }
  // The NAN fallback makes a value without a number fail the same test as an infinite one.
  // Magnitudes above 1e9 are refused too.
  double d = v->asNumber(NAN);
  if (!std::isfinite(d) || std::fabs(d) > 1e9) *ok = false;
  return static_cast<float>(d);
}

// An optional pair: absent keeps the defaults, present must parse.
bool optionalPair(const PlistValue& f, const char* key, float* a, float* b) {
  const PlistValue* v = f.get(key);
  return !v || parsePair(v->text(), a, b);
}

// Fills out from one frame's dictionary; on false the caller drops the frame and lists it as
// skipped. Format 0 has a separate number for each value, the others pack them into strings, and
// format 3 uses its own key names.
bool readFrame(const PlistValue& f, int format, SheetFrame* out) {
  bool ok = true;
  if (format == 0) {
    float x = numberOf(f.get("x"), &ok), y = numberOf(f.get("y"), &ok);
    float w = numberOf(f.get("width"), &ok), h = numberOf(f.get("height"), &ok);
    float ox = f.get("offsetX") ? numberOf(f.get("offsetX"), &ok) : 0;
    float oy = f.get("offsetY") ? numberOf(f.get("offsetY"), &ok) : 0;
    // A negative original size counts by its magnitude, so -64 reads as 64. Without the key the
    // frame's own width is used, as for an untrimmed picture.
    float sw = f.get("originalWidth") ? std::fabs(numberOf(f.get("originalWidth"), &ok)) : w;
    float sh = f.get("originalHeight") ? std::fabs(numberOf(f.get("originalHeight"), &ok)) : h;
    out->rect = Rect(x, y, w, h);
    out->offset = Point(ox, oy);
    out->originalSize = Size(sw, sh);
  } else {
    const bool three = format == 3;
    ok = parseRect(stringOf(f.get(three ? "textureRect" : "frame")), &out->rect);
    float ox = 0, oy = 0;
    // Set after the rectangle is parsed, so a frame without a source size gets its own size as the
    // original one.
    float sw = out->rect.size.width, sh = out->rect.size.height;
    ok = ok && optionalPair(f, three ? "spriteOffset" : "offset", &ox, &oy);
    ok = ok && optionalPair(f, three ? "spriteSourceSize" : "sourceSize", &sw, &sh);
    out->offset = Point(ox, oy);
    out->originalSize = Size(sw, sh);
    // Format 1 has no rotation: a "rotated" key there is ignored and the flag stays false.
    if (format >= 2)
      if (const PlistValue* r = f.get(three ? "textureRotated" : "rotated"))
        out->rotated = r->asBool(false);
    if (three)
      if (const PlistValue* aliases = f.get("aliases"))
        for (const auto& a : aliases->array()) out->aliases.push_back(a->text());
  }
  // A frame must have an area, but an original size of zero is accepted.
  return ok && out->rect.size.width > 0 && out->rect.size.height > 0 &&
         out->originalSize.width >= 0 && out->originalSize.height >= 0;
}

}  // namespace

bool readSpriteSheet(const char* data, size_t length, SpriteSheet* sheet, std::string* error) {
  *sheet = SpriteSheet();
  std::string why;
  std::unique_ptr<PlistValue> root = PlistValue::parse(data, length, &why);
  if (!root) {
    *error = "not a property list: " + why;
    return false;
  }
  const PlistValue* frames = root->get("frames");
  if (!frames || !frames->isDict()) {
    *error = "not a sprite sheet (no \"frames\" dictionary)";
    return false;
  }
  if (const PlistValue* meta = root->get("metadata")) {
    if (const PlistValue* f = meta->get("format")) {
      double format = f->asNumber(-1);
      // The range is tested before the cast, since a double outside int's range must not be
      // converted. Fractions are cut, so 2.5 reads as 2. Without metadata or a format key the
      // default 0 stands.
      sheet->format = format >= 0 && format <= 3 ? static_cast<int>(format) : -1;
    }
    sheet->textureFile = stringOf(meta->get("realTextureFileName"));
    // The second key is only a fallback for a missing or empty first one.
    if (sheet->textureFile.empty()) sheet->textureFile = stringOf(meta->get("textureFileName"));
  }
  if (sheet->format < 0 || sheet->format > 3) {
    *error = "unsupported sprite-sheet format";
    return false;
  }
  // A bad frame costs only itself: it is noted in skipped and the sheet still succeeds, even if no
  // frame is left.
  for (const auto& entry : frames->dict()) {
    SheetFrame frame;
    frame.name = entry.first;
    if (!entry.second->isDict()) {
      sheet->skipped.push_back("frame " + entry.first + " is not a dictionary");
    } else if (!readFrame(*entry.second, sheet->format, &frame)) {
      sheet->skipped.push_back("frame " + entry.first + " has a bad rectangle, offset or size");
    } else {
      sheet->frames.push_back(std::move(frame));
    }
  }
  return true;
}

}  // namespace engine
