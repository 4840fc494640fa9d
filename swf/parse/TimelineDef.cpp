// Label lookup on a parsed timeline.
#include "swf/parse/TimelineDef.h"

#include "swf/parse/Text.h"

namespace swf {

bool TimelineDef::findLabel(const std::string& label, uint32_t& frame) const {
  auto it = labelIndex.find(asciiLower(label));
  if (it == labelIndex.end()) return false;
  frame = it->second;
  return true;
}

}  // namespace swf
