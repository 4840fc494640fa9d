// A timeline's display list: the characters on stage, ordered by depth, with their placement.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "swf/parse/Character.h"
#include "swf/parse/Types.h"

namespace swf {

class SpriteInstance;

// One character on stage. `instance` is set for sprites: their own playing timeline.
struct DisplayEntry {
  uint16_t depth = 0;
  uint16_t characterId = 0;
  std::shared_ptr<const CharacterDef> character;  // null when the id is not in the dictionary
  Matrix matrix;
  ColorTransform colorTransform;  // with alpha
  uint16_t ratio = 0;
  std::string name;
  uint16_t clipDepth = 0;  // > 0: this entry masks depths (depth, clipDepth]
  std::shared_ptr<SpriteInstance> instance;
  // Which PlaceObject put the character here (its index in the timeline's places, plus one).
  // A goto keeps a sprite instance only when the target frame shows the same placement, so a
  // clip that stays on stage keeps playing across loops and jumps.
  uint32_t creation = 0;
  bool visible = true;    // PlaceObject3's visibility flag
  uint8_t blendMode = 0;  // PlaceObject3's, as the file numbers it (0 and 1: normal)
};

// Entries keyed by depth; iteration order is drawing order (lowest depth first).
using DisplayList = std::map<uint16_t, DisplayEntry>;

}  // namespace swf
