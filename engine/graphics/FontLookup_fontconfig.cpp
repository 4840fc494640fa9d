// Font lookup through fontconfig: every installed font ranked for the family and style.
#include <fontconfig/fontconfig.h>

#include <cstdlib>

#include "engine/base/Log.h"
#include "engine/graphics/FontLookup.h"

namespace engine {
namespace graphics {

namespace {

class FontconfigLookup : public FontLookup {
 public:
  std::vector<FontFace> candidates(const std::string& family, bool bold, bool italic,
                                   size_t limit) override {
    std::vector<FontFace> out;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return out;
    if (!family.empty())
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimmed: a font that adds no characters to those ranked above it is left out, so the
    // fallbacks that follow the family's own faces are those that cover more (CJK among them).
    FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (set) {
      for (int i = 0; i < set->nfont && out.size() < limit; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
          continue;
        FontFace face;
        face.path = reinterpret_cast<const char*>(file);
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &face.index);
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
        face.bold = weight >= FC_WEIGHT_BOLD;
        out.push_back(std::move(face));
      }
      FcFontSetDestroy(set);
    }
    if (out.empty()) log("fonts: fontconfig knows no font for '%s'", family.c_str());
    return out;
  }
};

}  // namespace

std::unique_ptr<FontLookup> createFontconfigLookup() {
  static bool started = false;
  if (!started) {
    if (!FcInit()) {
      log("fonts: fontconfig does not start");
      return nullptr;
    }
    started = true;
    // fontconfig's configuration lives for the process; hand it back at exit.
    std::atexit([] { FcFini(); });
  }
  return std::make_unique<FontconfigLookup>();
}

}  // namespace graphics
}  // namespace engine
