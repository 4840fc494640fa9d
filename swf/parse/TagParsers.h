// Internal: the per-tag parsers shared by the movie parser's files.
#pragma once

#include <cstdint>
#include <memory>

#include "swf/parse/MorphShape.h"
#include "swf/parse/MovieDef.h"
#include "swf/parse/Reader.h"

namespace swf {
namespace tags {

enum : uint16_t {
  End = 0,
  ShowFrame = 1,
  DefineShape = 2,
  PlaceObject = 4,
  RemoveObject = 5,
  DefineBits = 6,
  DefineButton = 7,
  JPEGTables = 8,
  SetBackgroundColor = 9,
  DefineFont = 10,
  DefineText = 11,
  DoAction = 12,
  DefineFontInfo = 13,
  DefineSound = 14,
  StartSound = 15,
  DefineButtonSound = 17,
  SoundStreamHead = 18,
  SoundStreamBlock = 19,
  DefineBitsLossless = 20,
  DefineBitsJPEG2 = 21,
  DefineShape2 = 22,
  DefineButtonCxform = 23,
  Protect = 24,
  PlaceObject2 = 26,
  RemoveObject2 = 28,
  DefineShape3 = 32,
  DefineText2 = 33,
  DefineButton2 = 34,
  DefineBitsJPEG3 = 35,
  DefineBitsLossless2 = 36,
  DefineEditText = 37,
  DefineSprite = 39,
  FrameLabel = 43,
  SoundStreamHead2 = 45,
  DefineMorphShape = 46,
  DefineFont2 = 48,
  ExportAssets = 56,
  ImportAssets = 57,
  EnableDebugger = 58,
  DoInitAction = 59,
  DefineVideoStream = 60,
  VideoFrame = 61,
  DefineFontInfo2 = 62,
  EnableDebugger2 = 64,
  ScriptLimits = 65,
  SetTabIndex = 66,
  FileAttributes = 69,
  PlaceObject3 = 70,
  ImportAssets2 = 71,
  DefineFontAlignZones = 73,
  CSMTextSettings = 74,
  DefineFont3 = 75,
  SymbolClass = 76,
  Metadata = 77,
  DefineScalingGrid = 78,
  DoABC = 82,
  DefineShape4 = 83,
  DefineMorphShape2 = 84,
  DefineSceneAndFrameLabelData = 86,
  DefineBinaryData = 87,
  DefineFontName = 88,
  StartSound2 = 89,
  DefineBitsJPEG4 = 90,
  DefineFont4 = 91,
};

}  // namespace tags

struct ParseContext {
  MovieDef& movie;
  uint8_t version = 0;
};

// Shapes and fonts (ShapeParser.cpp).
std::shared_ptr<ShapeDef> parseDefineShape(Reader& r, uint16_t code);
// A glyph outline (SHAPE without style arrays), filled with style 1.
std::shared_ptr<ShapeDef> parseGlyphShape(Reader& r);
std::shared_ptr<FontDef> parseDefineFont(Reader& r, uint16_t code);
// LINESTYLE2's caps, join, flags and miter limit (DefineShape4, DefineMorphShape2), after its
// width; the fill or colour that follows is the caller's.
void readLineStyle2Flags(Reader& r, LineStyle& l);
// SHAPERECORDs up to the end record into `groups` (groups.back() holds the styles in force),
// as DefineShape `version` (1..4) writes them.
void readShapeRecordsOf(Reader& r, int version, std::vector<StyleGroup>& groups);
// DefineMorphShape and DefineMorphShape2 (MorphParser.cpp).
std::shared_ptr<MorphShapeDef> parseDefineMorphShape(Reader& r, uint16_t code);
void parseDefineFontInfo(Reader& r, uint16_t code, MovieDef& movie);
std::shared_ptr<TextDef> parseDefineText(Reader& r, uint16_t code);

// Bitmaps and sounds (MediaParser.cpp).
std::shared_ptr<BitmapDef> parseDefineBits(Reader& r, uint16_t code, const MovieDef& movie);
std::shared_ptr<SoundDef> parseDefineSound(Reader& r);
SoundInfo parseSoundInfo(Reader& r);
SoundStreamHead parseSoundStreamHead(Reader& r);
SoundStreamBlock parseSoundStreamBlock(Reader& r, const TimelineDef& timeline);

// Control tags of a timeline (ControlParser.cpp).
PlaceCommand parsePlaceObject(Reader& r, uint16_t code);
// A PlaceObject2 that sets nothing but depth, character, matrix and ratio (the bulk of a long
// animation: shapes moved frame after frame) read straight into a record of `t`, its index in
// `index` and the bytes it keeps in `cost`. False, with nothing read, for any other tag.
bool parseSimplePlace(Reader& r, uint16_t code, TimelineDef& t, uint32_t& index, size_t& cost);
std::vector<ActionRecord> parseActions(Reader& r);

}  // namespace swf
