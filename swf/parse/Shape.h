// Parsed shapes in a drawing-ready form: style arrays, paths of straight and quadratic edges in
// twips.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "swf/parse/Character.h"
#include "swf/parse/Types.h"

namespace swf {

struct BitmapDef;

enum class FillType : uint8_t {
  Solid = 0x00,
  LinearGradient = 0x10,
  RadialGradient = 0x12,
  FocalGradient = 0x13,  // DefineShape4 only
  RepeatingBitmap = 0x40,
  ClippedBitmap = 0x41,
  NonSmoothedRepeatingBitmap = 0x42,
  NonSmoothedClippedBitmap = 0x43,
};

enum class SpreadMode : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class InterpolationMode : uint8_t { Normal = 0, Linear = 1 };

struct GradientRecord {
  uint8_t ratio = 0;  // 0..255 position along the gradient
  RGBA color;
};

// Gradients live in a 32768-twip square centred on 0 (-16384..16384) mapped by the fill matrix.
struct Gradient {
  SpreadMode spread = SpreadMode::Pad;
  InterpolationMode interpolation = InterpolationMode::Normal;
  std::vector<GradientRecord> records;  // 1..15 records as the file gives them (we keep up to 15)
  float focalPoint = 0;                 // -1..1, focal gradients only
};

struct FillStyle {
  FillType type = FillType::Solid;
  RGBA color;             // Solid
  Matrix matrix;          // gradients and bitmaps: maps gradient/bitmap space to shape space
  Gradient gradient;      // gradient types
  uint16_t bitmapId = 0;  // bitmap types; 0xFFFF is the file's "no bitmap"
  std::shared_ptr<const BitmapDef> bitmap;  // resolved at load end; null when the id is unknown

  bool isGradient() const {
    return type == FillType::LinearGradient || type == FillType::RadialGradient ||
           type == FillType::FocalGradient;
  }
  bool isBitmap() const { return (static_cast<uint8_t>(type) & 0x40) != 0; }
  bool bitmapRepeats() const {
    return type == FillType::RepeatingBitmap || type == FillType::NonSmoothedRepeatingBitmap;
  }
  bool bitmapSmoothed() const {
    return type == FillType::RepeatingBitmap || type == FillType::ClippedBitmap;
  }
};

enum class CapStyle : uint8_t { Round = 0, None = 1, Square = 2 };
enum class JoinStyle : uint8_t { Round = 0, Bevel = 1, Miter = 2 };

struct LineStyle {
  uint16_t width = 0;  // twips
  RGBA color;
  // LINESTYLE2 (DefineShape4) fields; LINESTYLE gives round caps and joins.
  CapStyle startCap = CapStyle::Round;
  CapStyle endCap = CapStyle::Round;
  JoinStyle join = JoinStyle::Round;
  float miterLimit = 3;  // 8.8 fixed in the file, Miter joins only
  bool noHScale = false, noVScale = false, pixelHinting = false, noClose = false;
  bool hasFill = false;  // stroke painted with `fill` instead of `color`
  FillStyle fill;
};

// One edge from the previous point: straight (control unused) or quadratic Bezier.
struct Edge {
  Twips controlX = 0, controlY = 0;
  Twips anchorX = 0, anchorY = 0;
  bool curve = false;
};

// A run of connected edges sharing one style selection. Style indices are 1-based into the
// arrays of the group that holds the path; 0 means none. fill0 fills the left side of the
// direction of travel and fill1 the right (the renderer reverses fill0 edges to build regions).
struct Path {
  uint16_t fill0 = 0, fill1 = 0, line = 0;
  Twips startX = 0, startY = 0;
  std::vector<Edge> edges;
};

// The styles in force and the paths that use them. A shape starts with one group; each
// StyleChangeRecord with new styles (DefineShape2+) opens another, whose indices refer to its
// own arrays only. Groups are drawn in order, later groups above earlier ones.
struct StyleGroup {
  std::vector<FillStyle> fills;
  std::vector<LineStyle> lines;
  std::vector<Path> paths;
};

struct ShapeDef : CharacterDef {
  ShapeDef() : CharacterDef(CharacterKind::Shape) {}
  TwipsRect bounds;
  TwipsRect edgeBounds;              // DefineShape4; equals bounds otherwise
  bool usesFillWindingRule = false;  // DefineShape4 flag; even-odd otherwise
  bool usesNonScalingStrokes = false;
  bool usesScalingStrokes = false;
  std::vector<StyleGroup> groups;
};

}  // namespace swf
