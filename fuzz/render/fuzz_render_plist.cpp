// Fuzzes the property-list reader and the sprite-sheet reader on top of it: any bytes must give
// a value tree / a sheet or an error, within the size and depth limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/render/Plist.h"
#include "engine/render/SpriteSheet.h"

namespace {

size_t walk(const engine::PlistValue& v, int depth) {
  size_t n = 1 + v.text().size();
  (void)v.asNumber();
  (void)v.asBool();
  for (const auto& item : v.array()) n += walk(*item, depth + 1);
  for (const auto& member : v.dict()) n += walk(*member.second, depth + 1);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto root = engine::PlistValue::parse(reinterpret_cast<const char*>(data), size, &error);
  if (root) {
    walk(*root, 0);
    if (const engine::PlistValue* frames = root->get("frames")) walk(*frames, 1);
  }
  engine::SpriteSheet sheet;
  if (engine::readSpriteSheet(reinterpret_cast<const char*>(data), size, &sheet, &error))
    for (const engine::SheetFrame& f : sheet.frames) (void)f.footprint();
  return 0;
}
