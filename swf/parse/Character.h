// The base of every character in a movie's dictionary (shapes, bitmaps, fonts, texts, sounds,
// sprites, morph shapes).
#pragma once

#include <cstdint>
#include <memory>

namespace swf {

enum class CharacterKind : uint8_t { Shape, Bitmap, Font, Text, Sound, Sprite, Morph, Other };

const char* characterKindName(CharacterKind kind);

// Definitions are immutable once the movie is loaded and shared (shared_ptr) between the
// dictionary, the display lists and the renderer. Only renderCache changes after loading.
struct CharacterDef {
  explicit CharacterDef(CharacterKind k) : kind(k) {}
  virtual ~CharacterDef() = default;
  CharacterDef(const CharacterDef&) = delete;
  CharacterDef& operator=(const CharacterDef&) = delete;

  uint16_t id = 0;
  CharacterKind kind;
  // The tag code that defined it (DefineShape3 = 32, ...), for tools and diagnostics.
  uint16_t tagCode = 0;
  // Free slot for the renderer or sound handler: tessellated meshes, textures, decoded PCM.
  // Filled lazily on the main thread; the parser never touches it.
  mutable std::shared_ptr<void> renderCache;
};

}  // namespace swf
