// Names of character kinds for tools and diagnostics.
#include "swf/parse/Character.h"

namespace swf {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
const char* characterKindName(CharacterKind kind) {
  switch (kind) {
    case CharacterKind::Shape:
      return "shape";
    case CharacterKind::Bitmap:
      return "bitmap";
    case CharacterKind::Font:
      return "font";
    case CharacterKind::Text:
      return "text";
    case CharacterKind::Sound:
      return "sound";
    case CharacterKind::Sprite:
      return "sprite";
    case CharacterKind::Morph:
      return "morph";
    case CharacterKind::Other:
      return "other";
  }
  // Reached only by a value outside the enumerators, such as 8 cast to CharacterKind.
  return "other";
}

}  // namespace swf
