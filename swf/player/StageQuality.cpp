// Stage quality names as movies, tools and settings write them.
#include <cctype>

#include "swf/player/Renderer.h"

namespace swf {

namespace {

const char* const kQualityNames[] = {"low", "medium", "high", "best"};

}  // namespace

bool parseStageQuality(const std::string& text, StageQuality& out) {
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 4; ++i)
    if (lower == kQualityNames[i]) {
      out = static_cast<StageQuality>(i);
      return true;
    }
  return false;
}

const char* stageQualityName(StageQuality quality) {
  const int i = static_cast<int>(quality);
  return i >= 0 && i < 4 ? kQualityNames[i] : "?";
}

}  // namespace swf
