// Where font files come from: a lookup that names, for a family and style, the font files to
// use, best first, with general fallbacks (sans, CJK) after the family's own. On Linux fontconfig
// answers; on the phone a list of the font files the system ships does.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace graphics {

struct FontFace {
  std::string path;
  int index = 0;      // face within a collection (.ttc)
  bool bold = false;  // the face's own weight is bold (no synthetic emboldening needed)
};

class FontLookup {
 public:
  virtual ~FontLookup() = default;
  // Up to `limit` faces for `family` (empty: the default sans) in that style, best first,
  // followed by fallbacks for the characters the first ones lack. Empty when no font is known
  // (the lookup logs why).
  virtual std::vector<FontFace> candidates(const std::string& family, bool bold, bool italic,
                                           size_t limit) = 0;
};

// fontconfig's ranking of the installed fonts. Null with a log line when fontconfig does not
// start (or was not built in).
std::unique_ptr<FontLookup> createFontconfigLookup();

// A fixed list of font files, as a phone has them: entries whose family matches (ignoring case)
// come first, in list order and with the asked weight first, then every other entry in list
// order as fallbacks.
class FontFileList : public FontLookup {
 public:
  struct Entry {
    std::string family;
    FontFace face;
  };
  explicit FontFileList(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  std::vector<FontFace> candidates(const std::string& family, bool bold, bool italic,
                                   size_t limit) override;

 private:
  std::vector<Entry> entries_;
};

}  // namespace graphics
}  // namespace engine
