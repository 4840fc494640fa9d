// A loaded movie definition: header, character dictionary and root timeline.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/Bitmap.h"
#include "swf/parse/Character.h"
#include "swf/parse/Font.h"
#include "swf/parse/Shape.h"
#include "swf/parse/Sound.h"
#include "swf/parse/TimelineDef.h"
#include "swf/parse/Types.h"

namespace swf {

enum class Compression : uint8_t { None, Zlib, Lzma };  // "FWS", "CWS", "ZWS"

struct MovieHeader {
  Compression compression = Compression::None;
  uint8_t version = 0;
  uint32_t fileLength = 0;  // the header's uncompressed length, header included
  TwipsRect frameRect;
  uint16_t frameRate88 = 0;  // 8.8 fixed frames per second as stored
  uint16_t frameCount = 0;   // as declared; the root timeline holds what was actually read
  float frameRate() const { return frameRate88 / 256.0f; }
};

// Immutable after loading; shared by every instance of the movie.
struct MovieDef {
  // What a renderer keeps for the movie as a whole (its memory account); like the characters'
  // renderCache, the one thing that changes after loading.
  mutable std::shared_ptr<void> renderCache;
  MovieHeader header;
  bool hasBackground = false;
  RGBA background{255, 255, 255, 255};
  std::map<uint16_t, std::shared_ptr<CharacterDef>> characters;
  TimelineDef root;
  std::shared_ptr<const std::vector<uint8_t>> jpegTables;
  std::map<std::string, uint16_t> exports;  // ExportAssets / SymbolClass name -> id
  std::map<uint16_t, uint32_t> tagCounts;   // tag code -> number of tags, nested ones included
  // Malformed tags left out while the rest of the movie was kept, as Flash goes on drawing past
  // them: the first few reasons (tag, offset, what was wrong) and how many there were in all.
  std::vector<std::string> skippedTags;
  uint32_t skippedTagCount = 0;

  const CharacterDef* character(uint16_t id) const {
    auto it = characters.find(id);
    return it == characters.end() ? nullptr : it->second.get();
  }
  template <typename T>
  const T* characterAs(uint16_t id, CharacterKind kind) const {
    const CharacterDef* c = character(id);
    return c && c->kind == kind ? static_cast<const T*>(c) : nullptr;
  }
  const ShapeDef* shape(uint16_t id) const {
    return characterAs<ShapeDef>(id, CharacterKind::Shape);
  }
  const SpriteDef* sprite(uint16_t id) const {
    return characterAs<SpriteDef>(id, CharacterKind::Sprite);
  }
  const BitmapDef* bitmap(uint16_t id) const {
    return characterAs<BitmapDef>(id, CharacterKind::Bitmap);
  }
  const FontDef* font(uint16_t id) const { return characterAs<FontDef>(id, CharacterKind::Font); }
  const TextDef* text(uint16_t id) const { return characterAs<TextDef>(id, CharacterKind::Text); }
  const SoundDef* sound(uint16_t id) const {
    return characterAs<SoundDef>(id, CharacterKind::Sound);
  }
};

}  // namespace swf
