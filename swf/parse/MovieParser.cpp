// The movie parser: header, the tag stream of the root and of each sprite, and load-end linking.
#include "swf/parse/MovieParser.h"

#include <new>
#include <vector>

#include "swf/parse/Decompress.h"
#include "swf/parse/TagParsers.h"
#include "swf/parse/Text.h"

namespace swf {
namespace {

struct TagNameEntry {
  uint16_t code;
  const char* name;
};

const TagNameEntry kTagNames[] = {
    {tags::End, "End"},
    {tags::ShowFrame, "ShowFrame"},
    {tags::DefineShape, "DefineShape"},
    {tags::PlaceObject, "PlaceObject"},
    {tags::RemoveObject, "RemoveObject"},
    {tags::DefineBits, "DefineBits"},
    {tags::DefineButton, "DefineButton"},
    {tags::JPEGTables, "JPEGTables"},
    {tags::SetBackgroundColor, "SetBackgroundColor"},
    {tags::DefineFont, "DefineFont"},
    {tags::DefineText, "DefineText"},
    {tags::DoAction, "DoAction"},
    {tags::DefineFontInfo, "DefineFontInfo"},
    {tags::DefineSound, "DefineSound"},
    {tags::StartSound, "StartSound"},
    {tags::DefineButtonSound, "DefineButtonSound"},
    {tags::SoundStreamHead, "SoundStreamHead"},
    {tags::SoundStreamBlock, "SoundStreamBlock"},
    {tags::DefineBitsLossless, "DefineBitsLossless"},
    {tags::DefineBitsJPEG2, "DefineBitsJPEG2"},
    {tags::DefineShape2, "DefineShape2"},
    {tags::DefineButtonCxform, "DefineButtonCxform"},
    {tags::Protect, "Protect"},
    {tags::PlaceObject2, "PlaceObject2"},
    {tags::RemoveObject2, "RemoveObject2"},
    {tags::DefineShape3, "DefineShape3"},
    {tags::DefineText2, "DefineText2"},
    {tags::DefineButton2, "DefineButton2"},
    {tags::DefineBitsJPEG3, "DefineBitsJPEG3"},
    {tags::DefineBitsLossless2, "DefineBitsLossless2"},
    {tags::DefineEditText, "DefineEditText"},
    {tags::DefineSprite, "DefineSprite"},
    {tags::FrameLabel, "FrameLabel"},
    {tags::SoundStreamHead2, "SoundStreamHead2"},
    {tags::DefineMorphShape, "DefineMorphShape"},
    {tags::DefineFont2, "DefineFont2"},
    {tags::ExportAssets, "ExportAssets"},
    {tags::ImportAssets, "ImportAssets"},
    {tags::EnableDebugger, "EnableDebugger"},
    {tags::DoInitAction, "DoInitAction"},
    {tags::DefineVideoStream, "DefineVideoStream"},
    {tags::VideoFrame, "VideoFrame"},
    {tags::DefineFontInfo2, "DefineFontInfo2"},
    {tags::EnableDebugger2, "EnableDebugger2"},
    {tags::ScriptLimits, "ScriptLimits"},
    {tags::SetTabIndex, "SetTabIndex"},
    {tags::FileAttributes, "FileAttributes"},
    {tags::PlaceObject3, "PlaceObject3"},
    {tags::ImportAssets2, "ImportAssets2"},
    {tags::DefineFontAlignZones, "DefineFontAlignZones"},
    {tags::CSMTextSettings, "CSMTextSettings"},
    {tags::DefineFont3, "DefineFont3"},
    {tags::SymbolClass, "SymbolClass"},
    {tags::Metadata, "Metadata"},
    {tags::DefineScalingGrid, "DefineScalingGrid"},
    {tags::DoABC, "DoABC"},
    {tags::DefineShape4, "DefineShape4"},
    {tags::DefineMorphShape2, "DefineMorphShape2"},
    {tags::DefineSceneAndFrameLabelData, "DefineSceneAndFrameLabelData"},
    {tags::DefineBinaryData, "DefineBinaryData"},
    {tags::DefineFontName, "DefineFontName"},
    {tags::StartSound2, "StartSound2"},
    {tags::DefineBitsJPEG4, "DefineBitsJPEG4"},
    {tags::DefineFont4, "DefineFont4"},
};

// Character-defining tags we keep by id only, so that placing them is not an error.
bool definesOtherCharacter(uint16_t code) {
  switch (code) {
    case tags::DefineButton:
    case tags::DefineButton2:
    case tags::DefineEditText:
    case tags::DefineVideoStream:
    case tags::DefineBinaryData:
    case tags::DefineFont4:
      return true;
    default:
      return false;
  }
}

constexpr size_t kMaxFrames = 65535;
// Reasons kept for skipped tags; a file full of broken tags keeps only their count beyond this.
constexpr size_t kMaxSkipReasons = 8;
// What the parsed model of one movie may take; a movie of 2100 frames with 50 shapes on each
// needs a few megabytes, so this only stops files built to exhaust memory.
constexpr size_t kMaxModelBytes = 128u << 20;

class MovieParser {
 public:
  explicit MovieParser(MovieDef& movie) : movie_(movie) {}

  void parseBody(Reader& r) {
    movie_.header.frameRect = r.rect();
    movie_.header.frameRate88 = r.u16();
    movie_.header.frameCount = r.u16();
    parseTimeline(r, movie_.root, /*isSprite=*/false, movie_.header.frameCount);
    for (uint16_t code = 0; code < kTagCodes; ++code)
      if (tagCounts_[code])
        movie_.tagCounts.emplace_hint(movie_.tagCounts.end(), code, tagCounts_[code]);
    link();
  }

 private:
  struct TagHeader {
    uint16_t code;
    size_t offset;
    size_t length;
  };

  TagHeader readTagHeader(Reader& r) {
    TagHeader h;
    h.offset = r.fileOffset();
    uint16_t codeAndLength = r.u16();
    h.code = codeAndLength >> 6;
    h.length = codeAndLength & 0x3F;
    if (h.length == 0x3F) h.length = r.u32();
    if (h.length > r.remaining())
      throw ParseError(tagName(h.code) + " tag at offset " + std::to_string(h.offset) +
                       ": length " + std::to_string(h.length) + " exceeds the " +
                       std::to_string(r.remaining()) + " bytes left");
    return h;
  }

  // The frame being read: its commands start at `first` in the timeline's command array.
  struct PendingFrame {
    uint32_t first = 0;
  };

  // Records one command of the frame being read; `recordSize` is what its record costs.
  void addCommand(Reader& body, TimelineDef& t, FrameCommand::Kind kind, size_t index,
                  size_t recordSize) {
    body.charge(sizeof(FrameCommand) + recordSize);
    t.commands.push_back(FrameCommand{kind, static_cast<uint32_t>(index)});
  }

  static void endFrame(TimelineDef& t, PendingFrame& pending) {
    uint32_t end = static_cast<uint32_t>(t.commands.size());
    t.frames.push_back(FrameDef{pending.first, end - pending.first});
    pending.first = end;
  }

  // Reserves the timeline's arrays from a first pass over its tag headers, so that a movie of
  // 100,000 placements is not copied from one growing array into the next. Reserves stay
  // within what the parse budget still allows; a lying header only costs a smaller reserve.
  static void reserveFor(const Reader& r, TimelineDef& t) {
    size_t frames = 0, commands = 0, places = 0, moves = 0, removes = 0;
    const uint8_t* p = r.current();
    size_t left = r.remaining();
    while (left >= 2) {
      uint16_t codeAndLength = uint16_t(p[0] | (p[1] << 8));
      uint16_t code = codeAndLength >> 6;
      size_t length = codeAndLength & 0x3F;
      size_t head = 2;
      if (length == 0x3F) {
        if (left < 6) break;
        length = size_t(p[2]) | (size_t(p[3]) << 8) | (size_t(p[4]) << 16) | (size_t(p[5]) << 24);
        head = 6;
      }
      if (code == tags::End || length > left - head) break;
      switch (code) {
        case tags::ShowFrame:
          ++frames;
          break;
        case tags::PlaceObject:
        case tags::PlaceObject2:
        case tags::PlaceObject3:
          ++places;
          ++commands;
          if (movesOnly(code, p + head, length)) ++moves;
          break;
        case tags::RemoveObject:
        case tags::RemoveObject2:
          ++removes;
          ++commands;
          break;
        case tags::DoAction:
        case tags::StartSound:
        case tags::StartSound2:
        case tags::SoundStreamBlock:
          ++commands;
          break;
        default:
          break;
      }
      p += head + length;
      left -= head + length;
    }
    const size_t perPlace = sizeof(PlaceRecord) + sizeof(FrameCommand);
    // Moves mostly live in their records; only the others need a whole matrix.
    const size_t want =
        frames * sizeof(FrameDef) + places * perPlace + (places - moves) * sizeof(Matrix) +
        (commands - places) * sizeof(FrameCommand) + removes * sizeof(RemoveCommand);
    if (want > r.budgetLeft()) return;
    t.frames.reserve(frames + 1);
    t.commands.reserve(commands);
    t.places.reserve(places);
    t.matrices.reserve(places - moves);
    t.removes.reserve(removes);
  }

  // Whether a placement tag's body has a matrix that only moves (its scale and rotate flags,
  // the first two bits, are clear), from the bytes before it; PlaceObject3 may have a class
  // name first and counts as not. Only sizes the reserve: the parse decides.
  static bool movesOnly(uint16_t code, const uint8_t* body, size_t length) {
    size_t at = 4;  // PlaceObject: character id, depth
    if (code == tags::PlaceObject3) return false;
    if (code == tags::PlaceObject2) {
      if (length < 1 || !(body[0] & 0x04)) return false;
      at = (body[0] & 0x02) ? 5 : 3;  // flags, depth, character id when it has one
    }
    return length > at && (body[at] & 0xC0) == 0;
  }

  void parseTimeline(Reader& r, TimelineDef& t, bool isSprite, uint16_t declaredFrames) {
    reserveFor(r, t);
    PendingFrame pending;
    // The root may end without an End tag at the end of the file; a sprite must end inside
    // its tag, which its sub-reader bounds.
    while (r.remaining() > 0) {
      TagHeader h = readTagHeader(r);
      Reader body = r.sub(h.length);
      ++tagCounts_[h.code];
      if (h.code == tags::End) break;
      try {
        if (!parseTimelineTag(h, body, t, pending)) {
          if (!isSprite) parseDefinitionTag(h, body);
        }
      } catch (const ParseLimitError& e) {
        throw ParseLimitError(tagName(h.code) + " tag at offset " + std::to_string(h.offset) +
                              ": " + e.what());
      } catch (const ParseError& e) {
        // The tag's reader is bounded to its length, so the stream goes on at the next tag;
        // what the broken tag would have added (a character, a placement) is left out.
        noteSkipped(tagName(h.code) + " tag at offset " + std::to_string(h.offset) + ": " +
                    e.what());
      }
    }
    // Tags after the last ShowFrame form a frame only when the header counts one more frame
    // (writers that leave out the final ShowFrame); a timeline always has at least one frame.
    bool pendingUsed = t.commands.size() > pending.first || labelsOnPending(t);
    if (t.frames.empty() || (pendingUsed && t.frames.size() < declaredFrames))
      endFrame(t, pending);
    else
      t.commands.resize(pending.first);  // commands of no frame
    // Labels that point past the frames read would name a frame that does not exist.
    uint32_t last = static_cast<uint32_t>(t.frames.size() - 1);
    for (TimelineDef::Label& l : t.labels)
      if (l.frame > last) l.frame = last;
    for (auto& entry : t.labelIndex)
      if (entry.second > last) entry.second = last;
  }

  void noteSkipped(std::string reason) {
    if (movie_.skippedTags.size() < kMaxSkipReasons)
      movie_.skippedTags.push_back(std::move(reason));
    ++movie_.skippedTagCount;
  }

  static bool labelsOnPending(const TimelineDef& t) {
    return !t.labels.empty() && t.labels.back().frame == t.frames.size();
  }

  // Tags that may appear in any timeline. False when `h` is not one of them.
  bool parseTimelineTag(const TagHeader& h, Reader& body, TimelineDef& t, PendingFrame& pending) {
    switch (h.code) {
      case tags::ShowFrame:
        if (t.frames.size() >= kMaxFrames) body.fail("more than 65535 frames");
        body.charge(sizeof(FrameDef));
        endFrame(t, pending);
        return true;
      case tags::PlaceObject:
      case tags::PlaceObject2:
      case tags::PlaceObject3: {
        uint32_t index = 0;
        size_t simpleCost = 0;
        if (parseSimplePlace(body, h.code, t, index, simpleCost)) {
          addCommand(body, t, FrameCommand::Kind::Place, index, simpleCost);
          return true;
        }
        const PlaceCommand place = parsePlaceObject(body, h.code);
        size_t cost =
            sizeof(PlaceRecord) +
            (place.hasMatrix ? TimelineDef::matrixCost(place.matrix, !place.needsExtras()) : 0) +
            (place.needsExtras() ? sizeof(PlaceExtras) : 0) +
            (place.hasColorTransform ? sizeof(ColorTransform) : 0) +
            (place.hasName ? sizeof(std::string) + place.name.size() : 0);
        addCommand(body, t, FrameCommand::Kind::Place, t.addPlace(place), cost);
        return true;
      }
      case tags::RemoveObject:
      case tags::RemoveObject2: {
        RemoveCommand rc;
        if (h.code == tags::RemoveObject) body.u16();  // character id, implied by the depth
        rc.depth = body.u16();
        t.removes.push_back(rc);
        addCommand(body, t, FrameCommand::Kind::Remove, t.removes.size() - 1,
                   sizeof(RemoveCommand));
        return true;
      }
      case tags::FrameLabel: {
        TimelineDef::Label label;
        label.name = body.string();
        label.namedAnchor = body.remaining() >= 1 && body.u8() == 1;
        label.frame = static_cast<uint32_t>(t.frames.size());
        body.charge(2 * sizeof(TimelineDef::Label) + label.name.size());
        t.labelIndex.emplace(asciiLower(label.name), label.frame);
        t.labels.push_back(std::move(label));
        return true;
      }
      case tags::DoAction:
        t.actions.push_back(parseActions(body));
        addCommand(body, t, FrameCommand::Kind::Actions, t.actions.size() - 1,
                   sizeof(std::vector<ActionRecord>));
        return true;
      case tags::StartSound:
      case tags::StartSound2: {
        StartSoundCommand s;
        if (h.code == tags::StartSound)
          s.soundId = body.u16();
        else
          s.className = body.string();
        s.info = parseSoundInfo(body);
        t.sounds.push_back(std::move(s));
        addCommand(body, t, FrameCommand::Kind::StartSound, t.sounds.size() - 1,
                   sizeof(StartSoundCommand));
        return true;
      }
      case tags::SoundStreamHead:
      case tags::SoundStreamHead2:
        t.streamHead = parseSoundStreamHead(body);
        t.hasStreamHead = true;
        return true;
      case tags::SoundStreamBlock:
        t.streamBlocks.push_back(parseSoundStreamBlock(body, t));
        addCommand(body, t, FrameCommand::Kind::StreamBlock, t.streamBlocks.size() - 1,
                   sizeof(SoundStreamBlock));
        return true;
      default:
        return false;
    }
  }

  void define(std::shared_ptr<CharacterDef> c) {
    // A later definition with the same id replaces the earlier one, as players do.
    movie_.characters[c->id] = std::move(c);
  }

  // Dictionary and movie-wide tags; only the root timeline carries them. Unknown tags are skipped.
  void parseDefinitionTag(const TagHeader& h, Reader& body) {
    switch (h.code) {
      case tags::SetBackgroundColor:
        // Flash keeps the first background colour; later ones change nothing.
        if (!movie_.hasBackground) {
          movie_.background = body.rgb();
          movie_.hasBackground = true;
        }
        break;
      case tags::DefineShape:
      case tags::DefineShape2:
      case tags::DefineShape3:
      case tags::DefineShape4:
        body.charge(sizeof(ShapeDef));
        define(parseDefineShape(body, h.code));
        break;
      case tags::DefineMorphShape:
      case tags::DefineMorphShape2:
        body.charge(sizeof(MorphShapeDef));
        define(parseDefineMorphShape(body, h.code));
        break;
      case tags::JPEGTables:
        movie_.jpegTables = std::make_shared<const std::vector<uint8_t>>(body.rest());
        break;
      case tags::DefineBits:
      case tags::DefineBitsJPEG2:
      case tags::DefineBitsJPEG3:
      case tags::DefineBitsJPEG4:
      case tags::DefineBitsLossless:
      case tags::DefineBitsLossless2:
        define(parseDefineBits(body, h.code, movie_));
        break;
      case tags::DefineFont:
      case tags::DefineFont2:
      case tags::DefineFont3:
        define(parseDefineFont(body, h.code));
        break;
      case tags::DefineFontInfo:
      case tags::DefineFontInfo2:
        parseDefineFontInfo(body, h.code, movie_);
        break;
      case tags::DefineText:
      case tags::DefineText2:
        body.charge(sizeof(TextDef));
        define(parseDefineText(body, h.code));
        break;
      case tags::DefineSound:
        define(parseDefineSound(body));
        break;
      case tags::DefineSprite: {
        auto sprite = std::make_shared<SpriteDef>();
        sprite->tagCode = h.code;
        sprite->id = body.u16();
        sprite->declaredFrameCount = body.u16();
        body.charge(sizeof(SpriteDef));
        parseTimeline(body, sprite->timeline, /*isSprite=*/true, sprite->declaredFrameCount);
        define(std::move(sprite));
        break;
      }
      case tags::ExportAssets:
      case tags::SymbolClass: {
        size_t count = body.u16();
        for (size_t i = 0; i < count; ++i) {
          uint16_t id = body.u16();
          movie_.exports[body.string()] = id;
        }
        break;
      }
      default:
        if (definesOtherCharacter(h.code) && body.remaining() >= 2) {
          auto other = std::make_shared<OtherDef>();
          other->tagCode = h.code;
          other->id = body.u16();
          define(std::move(other));
        }
        break;  // anything else is skipped by its length
    }
  }

  // Load end: bitmap fills, text fonts and StartSound2 class names point at their definitions.
  void link() {
    auto linkFill = [&](FillStyle& f) {
      if (!f.isBitmap()) return;
      auto it = movie_.characters.find(f.bitmapId);
      if (it != movie_.characters.end() && it->second->kind == CharacterKind::Bitmap)
        f.bitmap = std::static_pointer_cast<const BitmapDef>(it->second);
    };
    for (auto& [id, c] : movie_.characters) {
      (void)id;
      auto linkShape = [&](ShapeDef& shape) {
        for (StyleGroup& g : shape.groups) {
          for (FillStyle& f : g.fills) linkFill(f);
          for (LineStyle& l : g.lines)
            if (l.hasFill) linkFill(l.fill);
        }
      };
      if (c->kind == CharacterKind::Shape) {
        linkShape(static_cast<ShapeDef&>(*c));
      } else if (c->kind == CharacterKind::Morph) {
        auto& morph = static_cast<MorphShapeDef&>(*c);
        linkShape(*morph.start);
        linkShape(*morph.end);
      } else if (c->kind == CharacterKind::Text) {
        for (TextRecord& rec : static_cast<TextDef&>(*c).records) {
          auto it = movie_.characters.find(rec.fontId);
          if (it != movie_.characters.end() && it->second->kind == CharacterKind::Font)
            rec.font = std::static_pointer_cast<const FontDef>(it->second);
        }
      }
    }
    auto linkSounds = [&](TimelineDef& t) {
      for (StartSoundCommand& s : t.sounds) {
        if (s.className.empty()) continue;
        auto it = movie_.exports.find(s.className);
        if (it != movie_.exports.end()) s.soundId = it->second;
      }
    };
    linkSounds(movie_.root);
    for (auto& [id, c] : movie_.characters) {
      (void)id;
      if (c->kind == CharacterKind::Sprite) linkSounds(static_cast<SpriteDef&>(*c).timeline);
    }
  }

  static constexpr uint16_t kTagCodes = 1024;  // codes are 10 bits

  MovieDef& movie_;
  uint32_t tagCounts_[kTagCodes] = {};  // folded into movie_.tagCounts at the end
};

}  // namespace

std::string tagName(uint16_t code) {
  for (const TagNameEntry& e : kTagNames)
    if (e.code == code) return e.name;
  return "Tag" + std::to_string(code);
}

namespace {

// Parses the movie file in `data`; `file`, when given, is the vector that holds it, let go once
// a compressed movie is uncompressed.
std::shared_ptr<MovieDef> parseFile(const uint8_t* data, size_t size, std::vector<uint8_t>* file,
                                    std::string& error) {
  try {
    auto movie = std::make_shared<MovieDef>();
    std::vector<uint8_t> body;
    if (!decompressMovie(data, size, body, movie->header, error)) return nullptr;
    if (!body.empty() && file) std::vector<uint8_t>().swap(*file);
    ParseBudget budget{kMaxModelBytes};
    const uint8_t* movieBytes = body.empty() ? data : body.data();
    size_t movieSize = movie->header.fileLength;
    Reader r(movieBytes + 8, movieSize - 8, 8, &budget);
    MovieParser(*movie).parseBody(r);
    return movie;
  } catch (const ParseError& e) {
    error = e.what();
  } catch (const std::bad_alloc&) {
    error = "out of memory while parsing";
  } catch (const std::length_error&) {
    error = "out of memory while parsing";
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<MovieDef> parseMovie(const uint8_t* data, size_t size, std::string& error) {
  return parseFile(data, size, nullptr, error);
}

std::shared_ptr<MovieDef> parseMovie(std::vector<uint8_t>&& file, std::string& error) {
  return parseFile(file.data(), file.size(), &file, error);
}

}  // namespace swf
