// Feeds arbitrary bytes to the movie parser alone: a refusal must say why, and a movie that
// loads keeps the model's promises (no empty dictionary entry, every style index of a shape
// valid for its style group).
#include <cstddef>
#include <cstdint>
#include <string>

#include "swf/parse/MovieParser.h"

namespace {

void checkShape(const swf::ShapeDef& shape) {
  for (const swf::StyleGroup& g : shape.groups)
    for (const swf::Path& p : g.paths)
      if (p.fill0 > g.fills.size() || p.fill1 > g.fills.size() || p.line > g.lines.size())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto def = swf::parseMovie(data, size, error);
  if (!def) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  for (const auto& entry : def->characters) {
    if (!entry.second) __builtin_trap();
    if (const swf::ShapeDef* shape = def->shape(entry.first)) checkShape(*shape);
  }
  return 0;
}
