// Font lookup over a fixed list of font files (the phone's system fonts).
#include <cctype>

#include "engine/base/Log.h"
#include "engine/graphics/FontLookup.h"

namespace engine {
namespace graphics {

namespace {

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::vector<FontFace> FontFileList::candidates(const std::string& family, bool bold, bool italic,
                                               size_t limit) {
  (void)italic;  // the list knows weights only; slanted faces are named as families of their own
  std::vector<FontFace> out;
  std::vector<bool> taken(entries_.size(), false);
  auto take = [&](size_t i) {
    if (taken[i] || out.size() >= limit) return;
    taken[i] = true;
    out.push_back(entries_[i].face);
  };
  // The family in the asked weight, the family in another weight, then everything else.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (sameNoCase(entries_[i].family, family) && entries_[i].face.bold == bold) take(i);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (sameNoCase(entries_[i].family, family)) take(i);
  for (size_t i = 0; i < entries_.size(); ++i) take(i);
  if (out.empty()) log("fonts: the font list is empty");
  return out;
}

}  // namespace graphics
}  // namespace engine
