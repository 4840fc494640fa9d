// DefineMorphShape and DefineMorphShape2: start and end styles and edges into two shapes of the
// same structure.
#include <string>

#include "swf/parse/MorphShape.h"
#include "swf/parse/TagParsers.h"

namespace swf {
namespace {

// A morph fill: its start and end values.
void readMorphFill(Reader& r, FillStyle& a, FillStyle& b) {
  const uint8_t type = r.u8();
  switch (type) {
    case 0x00:
      a.type = b.type = FillType::Solid;
      a.color = r.rgba();
      b.color = r.rgba();
      break;
    case 0x10:
    case 0x12:
    case 0x13: {
      a.type = b.type = static_cast<FillType>(type);
      a.matrix = r.matrix();
      b.matrix = r.matrix();
      const size_t count = r.u8();
      if (count * 10 > r.remaining()) r.fail("morph gradient exceeds the tag");
      for (size_t i = 0; i < count; ++i) {
        GradientRecord ra, rb;
        ra.ratio = r.u8();
        ra.color = r.rgba();
        rb.ratio = r.u8();
        rb.color = r.rgba();
        a.gradient.records.push_back(ra);
        b.gradient.records.push_back(rb);
      }
      break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      a.type = b.type = static_cast<FillType>(type);
      a.bitmapId = b.bitmapId = r.u16();
      a.matrix = r.matrix();
      b.matrix = r.matrix();
      break;
    default:
      r.fail("unknown morph fill style type " + std::to_string(type));
  }
}

size_t readCount(Reader& r, size_t minRecordSize, const char* what) {
  size_t count = r.u8();
  if (count == 0xFF) count = r.u16();
  if (count > r.remaining() / minRecordSize)
    r.fail(std::string(what) + " count " + std::to_string(count) + " exceeds the tag");
  return count;
}

void readMorphStyles(Reader& r, bool version2, StyleGroup& a, StyleGroup& b) {
  const size_t fills = readCount(r, 1, "morph fill style");
  r.chargeRecords(fills, 2 * sizeof(FillStyle));
  a.fills.resize(fills);
  b.fills.resize(fills);
  for (size_t i = 0; i < fills; ++i) readMorphFill(r, a.fills[i], b.fills[i]);
  const size_t lines = readCount(r, 4, "morph line style");
  r.chargeRecords(lines, 2 * sizeof(LineStyle));
  a.lines.resize(lines);
  b.lines.resize(lines);
  for (size_t i = 0; i < lines; ++i) {
    LineStyle& la = a.lines[i];
    LineStyle& lb = b.lines[i];
    la.width = r.u16();
    lb.width = r.u16();
    if (version2) {
      readLineStyle2Flags(r, la);
      if (la.hasFill) {
        readMorphFill(r, la.fill, lb.fill);
        if (la.fill.type == FillType::Solid) {
          la.color = la.fill.color;
          lb.color = lb.fill.color;
        }
      } else {
        la.color = r.rgba();
        lb.color = r.rgba();
      }
      const uint16_t width = lb.width;
      const RGBA color = lb.color;
      const FillStyle fill = lb.fill;
      lb = la;  // caps, joins and flags do not morph
      lb.width = width;
      lb.color = color;
      lb.fill = fill;
    } else {
      la.color = r.rgba();
      lb.color = r.rgba();
    }
  }
}

// Gives `end` the structure of `start` with the end edges, taken in order: the end edges carry
// no styles, only moves, so edge i of the start shape becomes edge i of the end shape, each
// starting where its own predecessor (or move) left the pen. Missing end edges stay as in the
// start shape.
void matchEndEdges(const ShapeDef& start, const std::vector<StyleGroup>& endRecords,
                   ShapeDef& end) {
  struct EndEdge {
    Twips fromX, fromY;
    Edge edge;
  };
  std::vector<EndEdge> flat;
  for (const StyleGroup& g : endRecords)
    for (const Path& p : g.paths) {
      Twips x = p.startX, y = p.startY;
      for (const Edge& e : p.edges) {
        flat.push_back(EndEdge{x, y, e});
        x = e.anchorX;
        y = e.anchorY;
      }
    }
  size_t next = 0;
  for (size_t g = 0; g < start.groups.size(); ++g)
    for (size_t p = 0; p < start.groups[g].paths.size(); ++p) {
      const Path& sp = start.groups[g].paths[p];
      Path& ep = end.groups[g].paths[p];
      if (next < flat.size()) {
        ep.startX = flat[next].fromX;
        ep.startY = flat[next].fromY;
      }
      for (size_t k = 0; k < sp.edges.size() && next < flat.size(); ++k)
        ep.edges[k] = flat[next++].edge;
    }
}

}  // namespace

std::shared_ptr<MorphShapeDef> parseDefineMorphShape(Reader& r, uint16_t code) {
  const bool v2 = code == tags::DefineMorphShape2;
  auto morph = std::make_shared<MorphShapeDef>();
  morph->tagCode = code;
  morph->id = r.u16();
  r.charge(2 * sizeof(ShapeDef));
  morph->start = std::make_shared<ShapeDef>();
  morph->end = std::make_shared<ShapeDef>();
  ShapeDef& a = *morph->start;
  ShapeDef& b = *morph->end;
  a.id = b.id = morph->id;
  a.tagCode = b.tagCode = code;
  a.bounds = r.rect();
  b.bounds = r.rect();
  a.edgeBounds = a.bounds;
  b.edgeBounds = b.bounds;
  if (v2) {
    a.edgeBounds = r.rect();
    b.edgeBounds = r.rect();
    const uint8_t flags = r.u8();
    a.usesNonScalingStrokes = b.usesNonScalingStrokes = (flags & 0x02) != 0;
    a.usesScalingStrokes = b.usesScalingStrokes = (flags & 0x01) != 0;
  }
  const size_t endOffset = r.u32();  // from here to the end edges
  const size_t endStart = r.position() + endOffset;
  if (endStart > r.size()) r.fail("morph end edges offset beyond the tag");
  StyleGroup sa, sb;
  readMorphStyles(r, v2, sa, sb);
  a.groups.push_back(std::move(sa));
  readShapeRecordsOf(r, 3, a.groups);
  if (a.groups.size() != 1) r.fail("morph start edges define new styles");
  // The end edges: a shape of moves and edges only.
  Reader endReader = r.window(endStart, r.size());
  std::vector<StyleGroup> endRecords(1);
  readShapeRecordsOf(endReader, 3, endRecords);
  b.groups = a.groups;
  b.groups[0].fills = std::move(sb.fills);
  b.groups[0].lines = std::move(sb.lines);
  matchEndEdges(a, endRecords, b);
  return morph;
}

}  // namespace swf
