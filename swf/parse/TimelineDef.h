// The parsed timeline of the root movie or a sprite: per-frame control commands and labels.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/Character.h"
#include "swf/parse/Filter.h"
#include "swf/parse/Sound.h"
#include "swf/parse/Types.h"

namespace swf {

// PlaceObject / PlaceObject2 / PlaceObject3 as the tag parser reads it. Flags say which fields
// the tag set; a move (isMove) changes the character at `depth` in place, keeping what the tag
// leaves out. Timelines keep it compact, as a PlaceRecord.
struct PlaceCommand {
  uint16_t depth = 0;
  bool isMove = false;  // PlaceFlagMove: modify (with hasCharacter: replace the character)
  bool hasCharacter = false;
  bool hasMatrix = false;
  bool hasColorTransform = false;
  bool hasRatio = false;
  bool hasName = false;
  bool hasClipDepth = false;
  uint16_t characterId = 0;
  Matrix matrix;
  ColorTransform colorTransform;
  uint16_t ratio = 0;
  std::string name;
  uint16_t clipDepth = 0;
  // PlaceObject3 extras: the blend mode as the file numbers it (0 and 1 normal, 2 layer, ...
  // 14 hard light; see BlendMode), set only when hasBlendMode; cache-as-bitmap, set only when
  // hasCacheAsBitmap.
  bool hasBlendMode = false;
  uint8_t blendMode = 0;
  bool hasCacheAsBitmap = false;
  bool cacheAsBitmap = false;
  bool hasVisible = false;  // the tag sets `visible`; otherwise a move leaves it as it was
  bool visible = true;
  // The filter list, when the tag has one (an empty one clears the filters of a move).
  bool hasFilters = false;
  FilterList filters;
  // The opaque background colour that fills the object's bounds behind it.
  bool hasBackground = false;
  RGBA background;
  // Whether a timeline keeps some of these fields in a PlaceExtras.
  bool needsExtras() const {
    return hasColorTransform || hasName || hasFilters || hasClipDepth || hasBackground ||
           (hasVisible && visible);
  }
};

// What few placements have (a colour transform, a name, filters, a clip depth), kept apart
// from the record: indices into the timeline's side tables, kNone where the tag has none.
struct PlaceExtras {
  uint32_t colorTransform = 0xFFFFFFFFu;
  uint32_t name = 0xFFFFFFFFu;
  uint32_t filters = 0xFFFFFFFFu;  // index into the timeline's filter lists
  uint16_t clipDepth = 0;
  bool hasClipDepth = false;
  bool hasBackground = false;
  RGBA background;
  bool showsAgain = false;  // the tag sets visible to true (kHidden is the tag setting it false)
};

// One placement as a timeline stores it: the small fields inline, the matrix and the rarer
// extras as indices into the timeline's side tables (kNone: the tag has none). A placement that
// only moves its object and has no extras, what most of a long animation is, keeps the move
// itself in the record instead: 16 bytes in all, one array written while loading.
struct PlaceRecord {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // Set in `matrix` when it indexes the timeline's translations instead of its full matrices.
  static constexpr uint32_t kTranslationOnly = 0x80000000u;
  enum Flag : uint8_t {
    kMove = 1,
    kCharacter = 2,
    kRatio = 4,
    kInlineMove = 8,      // `matrix` and `extras` hold the move's x and y as float bits
    kHidden = 16,         // the tag sets visible to false
    kCacheAsBitmap = 32,  // the value, when kHasCacheAsBitmap says the tag sets it
    kBlendMode = 64,
    kHasCacheAsBitmap = 128,
  };
  uint16_t depth = 0;
  uint16_t characterId = 0;
  uint16_t ratio = 0;
  uint8_t flags = 0;
  uint8_t blendMode = 0;
  uint32_t matrix = kNone;  // see TimelineDef::matrixOf
  uint32_t extras = kNone;  // index into the timeline's PlaceExtras; see TimelineDef::extrasOf
  bool has(Flag f) const { return (flags & f) != 0; }
  bool hasMatrix() const { return has(kInlineMove) || matrix != kNone; }
  // Keeps a move by (tx, ty) in the record; it then has no extras.
  void setInlineMove(float tx, float ty) {
    flags |= kInlineMove;
    std::memcpy(&matrix, &tx, sizeof tx);
    std::memcpy(&extras, &ty, sizeof ty);
  }
};

struct RemoveCommand {
  uint16_t depth = 0;
};

struct StartSoundCommand {
  uint16_t soundId = 0;   // StartSound2 class names are resolved to ids at load end (0 = unknown)
  std::string className;  // StartSound2 only
  SoundInfo info;
};

// One action record of DoAction, reduced to what animation timelines use. Anything else is
// skipped (Other) without running it.
struct ActionRecord {
  enum class Op : uint8_t {
    Stop,
    Play,
    NextFrame,
    PrevFrame,
    GotoFrame,   // frame = the file's 0-based frame index
    GotoLabel,   // label
    GotoFrame2,  // frame / label taken from the constant pushed just before; play flag
    GetUrl,      // url, target; "FSCommand:" urls go to the command callback
    Other,
  };
  Op op = Op::Other;
  uint8_t code = 0;  // the action code as stored
  uint32_t frame = 0;
  bool play = false;
  std::string label;
  std::string url, target;
  // GotoFrame2 with a constant frame: whether the operand was a number (frame) or a string.
  bool operandIsLabel = false;
  bool operandKnown = false;  // false: operand computed at run time, which we do not evaluate
  int32_t sceneBias = 0;
};

// One command of a frame: its kind and an index into the timeline's matching array below,
// packed into four bytes (a timeline holds up to 2^29 of each).
struct FrameCommand {
  enum class Kind : uint8_t { Place, Remove, StartSound, Actions, StreamBlock };
  static constexpr uint32_t kIndexBits = 29;
  FrameCommand() = default;
  FrameCommand(Kind kind, uint32_t index)
      : bits_((uint32_t(kind) << kIndexBits) | (index & ((1u << kIndexBits) - 1))) {}
  Kind kind() const { return Kind(bits_ >> kIndexBits); }
  uint32_t index() const { return bits_ & ((1u << kIndexBits) - 1); }

 private:
  uint32_t bits_ = 0;
};

// Everything that happens on one frame, in file order: `count` commands of the timeline's
// command array from `first`. ShowFrame ends a frame.
struct FrameDef {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct TimelineDef {
  std::vector<FrameDef> frames;        // frame i is 0-based; size is the number of ShowFrames seen
  std::vector<FrameCommand> commands;  // every frame's commands, frame after frame
  std::vector<PlaceRecord> places;
  std::vector<PlaceExtras> extras;
  std::vector<Matrix> matrices;  // placements that scale, rotate or skew
  // Placements that only move (no scale, rotation or skew): two floats instead of six.
  struct Translation {
    float tx = 0, ty = 0;
  };
  std::vector<Translation> translations;
  std::vector<ColorTransform> colorTransforms;
  std::vector<std::string> names;
  std::vector<FilterList> filterLists;
  std::vector<RemoveCommand> removes;
  std::vector<StartSoundCommand> sounds;
  std::vector<std::vector<ActionRecord>> actions;  // one list per DoAction tag
  std::vector<SoundStreamBlock> streamBlocks;
  bool hasStreamHead = false;
  SoundStreamHead streamHead;

  // The commands of `frame` (which must exist) as a range.
  struct Commands {
    const FrameCommand* first;
    const FrameCommand* last;
    const FrameCommand* begin() const { return first; }
    const FrameCommand* end() const { return last; }
    size_t size() const { return size_t(last - first); }
  };
  Commands commandsOf(uint32_t frame) const {
    const FrameDef& f = frames[frame];
    const FrameCommand* start = commands.data() + f.first;
    return Commands{start, start + f.count};
  }
  // The matrix of a record that has one (hasMatrix()).
  Matrix matrixOf(const PlaceRecord& r) const {
    Matrix m;
    if (r.has(PlaceRecord::kInlineMove)) {
      std::memcpy(&m.tx, &r.matrix, sizeof m.tx);
      std::memcpy(&m.ty, &r.extras, sizeof m.ty);
      return m;
    }
    if (!(r.matrix & PlaceRecord::kTranslationOnly)) return matrices[r.matrix];
    const Translation& t = translations[r.matrix & ~PlaceRecord::kTranslationOnly];
    m.tx = t.tx;
    m.ty = t.ty;
    return m;
  }
  // The extras of a record, or null when it has none.
  const PlaceExtras* extrasOf(const PlaceRecord& r) const {
    return r.has(PlaceRecord::kInlineMove) || r.extras == PlaceRecord::kNone ? nullptr
                                                                             : &extras[r.extras];
  }
  // Bytes a placement with matrix `m` keeps beyond its record: nothing for a move kept in the
  // record (`inRecord`), a translation or a whole matrix otherwise.
  static size_t matrixCost(const Matrix& m, bool inRecord) {
    if (!isTranslation(m)) return sizeof(Matrix);
    return inRecord ? 0 : sizeof(Translation);
  }
  static bool isTranslation(const Matrix& m) {
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1;
  }
  // The placement `index` as the parser read it (for tools and tests; playing uses the record).
  PlaceCommand place(uint32_t index) const;
  // Stores `p` as a record plus side-table entries; returns the record's index.
  uint32_t addPlace(const PlaceCommand& p);
  // Stores `m` in the matrix or translation table; returns the record's `matrix` for it.
  uint32_t addMatrix(const Matrix& m);

  // Labels as written, in file order; lookup is ASCII case-insensitive on `labelIndex`.
  struct Label {
    std::string name;
    uint32_t frame = 0;
    bool namedAnchor = false;
  };
  std::vector<Label> labels;
  std::map<std::string, uint32_t> labelIndex;  // ASCII-lowercased name -> first frame with it

  uint32_t frameCount() const { return static_cast<uint32_t>(frames.size()); }
  // Finds the frame that carries `label`, ignoring ASCII case. False when none does.
  bool findLabel(const std::string& label, uint32_t& frame) const;
};

// DefineSprite (39): a character with its own timeline.
struct SpriteDef : CharacterDef {
  SpriteDef() : CharacterDef(CharacterKind::Sprite) {}
  uint16_t declaredFrameCount = 0;  // the tag's FrameCount; `timeline.frames` is what was read
  TimelineDef timeline;
};

// Any character kind we keep only by id (buttons, morph shapes, edit texts, video, ...).
struct OtherDef : CharacterDef {
  OtherDef() : CharacterDef(CharacterKind::Other) {}
};

}  // namespace swf
