// Shapes in between a morph's start and end, and the per-morph cache of them.
#include "swf/parse/MorphShape.h"

#include <algorithm>
#include <cmath>

namespace swf {

namespace {

// Enough for the tweens of an effect's frames; past it the least recently drawn ratio goes.
constexpr size_t kMaxFrames = 64;

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Works in double because a float holds whole numbers exactly only up to 2^24. Halves round away
// from zero: 10 to 15 at t = 0.5 is 12.5, giving 13.
Twips lerpTwips(Twips a, Twips b, float t) {
  return static_cast<Twips>(std::lround(double(a) + (double(b) - double(a)) * t));
}

uint8_t lerpByte(uint8_t a, uint8_t b, float t) {
  return static_cast<uint8_t>(std::clamp(std::lround(lerp(a, b, t)), 0L, 255L));
}

RGBA lerpColor(const RGBA& a, const RGBA& b, float t) {
  return RGBA{lerpByte(a.r, b.r, t), lerpByte(a.g, b.g, t), lerpByte(a.b, b.b, t),
              lerpByte(a.a, b.a, t)};
}

// Mixes each component on its own, with no split into angle and scale, so a component going from 1
// to -1 is 0 at t = 0.5.
Matrix lerpMatrix(const Matrix& a, const Matrix& b, float t) {
  Matrix m;
  m.a = lerp(a.a, b.a, t);
  m.b = lerp(a.b, b.b, t);
  m.c = lerp(a.c, b.c, t);
  m.d = lerp(a.d, b.d, t);
  m.tx = lerp(a.tx, b.tx, t);
  m.ty = lerp(a.ty, b.ty, t);
  return m;
}

void lerpFill(const FillStyle& a, const FillStyle& b, float t, FillStyle& out) {
  // The copy brings the type, the bitmap and the gradient's record count from the start fill;
  // records past the shorter of the two gradients keep their start values.
  out = a;
  out.color = lerpColor(a.color, b.color, t);
  out.matrix = lerpMatrix(a.matrix, b.matrix, t);
  const size_t n = std::min(a.gradient.records.size(), b.gradient.records.size());
  for (size_t i = 0; i < n; ++i) {
    out.gradient.records[i].ratio =
        lerpByte(a.gradient.records[i].ratio, b.gradient.records[i].ratio, t);
    out.gradient.records[i].color =
        lerpColor(a.gradient.records[i].color, b.gradient.records[i].color, t);
  }
  out.gradient.focalPoint = lerp(a.gradient.focalPoint, b.gradient.focalPoint, t);
}

// A straight edge as the quadratic it equals, so that it can morph into a curve.
Edge asCurve(const Edge& e, Twips fromX, Twips fromY) {
  if (e.curve) return e;
  Edge c = e;
  c.curve = true;
  // A quadratic with its control point midway between its ends traces the straight line: from 100
  // to 300 the control is 200. The sum is taken in 64 bits so that it cannot overflow.
  c.controlX = static_cast<Twips>((int64_t(fromX) + e.anchorX) / 2);
  c.controlY = static_cast<Twips>((int64_t(fromY) + e.anchorY) / 2);
  return c;
}

TwipsRect lerpRect(const TwipsRect& a, const TwipsRect& b, float t) {
  return TwipsRect{lerpTwips(a.xMin, b.xMin, t), lerpTwips(a.xMax, b.xMax, t),
                   lerpTwips(a.yMin, b.yMin, t), lerpTwips(a.yMax, b.yMax, t)};
}

}  // namespace

void interpolateShape(const ShapeDef& start, const ShapeDef& end, float t, ShapeDef& out) {
  out.id = start.id;
  out.tagCode = start.tagCode;
  out.bounds = lerpRect(start.bounds, end.bounds, t);
  out.edgeBounds = lerpRect(start.edgeBounds, end.edgeBounds, t);
  out.usesFillWindingRule = start.usesFillWindingRule;
  out.usesNonScalingStrokes = start.usesNonScalingStrokes;
  out.usesScalingStrokes = start.usesScalingStrokes;
  // Copies the whole structure first, so the loops below only overwrite values in place. Whatever
  // has no counterpart in the end shape keeps its start value.
  out.groups = start.groups;
  for (size_t g = 0; g < out.groups.size() && g < end.groups.size(); ++g) {
    StyleGroup& og = out.groups[g];
    const StyleGroup& sg = start.groups[g];
    const StyleGroup& eg = end.groups[g];
    for (size_t i = 0; i < og.fills.size() && i < eg.fills.size(); ++i)
      lerpFill(sg.fills[i], eg.fills[i], t, og.fills[i]);
    for (size_t i = 0; i < og.lines.size() && i < eg.lines.size(); ++i) {
      LineStyle& l = og.lines[i];
      l.width = static_cast<uint16_t>(std::lround(lerp(sg.lines[i].width, eg.lines[i].width, t)));
      l.color = lerpColor(sg.lines[i].color, eg.lines[i].color, t);
      if (l.hasFill) lerpFill(sg.lines[i].fill, eg.lines[i].fill, t, l.fill);
    }
    for (size_t p = 0; p < og.paths.size() && p < eg.paths.size(); ++p) {
      Path& op = og.paths[p];
      const Path& sp = sg.paths[p];
      const Path& ep = eg.paths[p];
      op.startX = lerpTwips(sp.startX, ep.startX, t);
      op.startY = lerpTwips(sp.startY, ep.startY, t);
      // An edge stores no starting point, so the pen of each source shape is followed separately;
      // asCurve needs it to find a straight edge's midpoint.
      Twips sx = sp.startX, sy = sp.startY, ex = ep.startX, ey = ep.startY;
      for (size_t k = 0; k < op.edges.size() && k < ep.edges.size(); ++k) {
        const Edge& se = sp.edges[k];
        const Edge& ee = ep.edges[k];
        Edge& oe = op.edges[k];
        // One curved side is enough to make the result a curve. A straight edge from (0,0) to
        // (200,0) has control (100,0); against an end control of (100,100) it gives (100,50) at t
        // = 0.5.
        if (se.curve || ee.curve) {
          const Edge a = asCurve(se, sx, sy), b = asCurve(ee, ex, ey);
          oe.curve = true;
          oe.controlX = lerpTwips(a.controlX, b.controlX, t);
          oe.controlY = lerpTwips(a.controlY, b.controlY, t);
        }
        oe.anchorX = lerpTwips(se.anchorX, ee.anchorX, t);
        oe.anchorY = lerpTwips(se.anchorY, ee.anchorY, t);
        if (!oe.curve) {
          oe.controlX = oe.anchorX;
          oe.controlY = oe.anchorY;
        }
        // Moves on along the source anchors, not the interpolated ones, and only after asCurve has
        // used the old pen positions.
        sx = se.anchorX;
        sy = se.anchorY;
        ex = ee.anchorX;
        ey = ee.anchorY;
      }
    }
  }
}

const ShapeDef& MorphShapeDef::shapeAt(uint16_t ratio) const {
  if (ratio == 0 || !end) return *start;
  if (ratio == 65535) return *end;
  // Counts calls as a clock for lastUse. The two end ratios return above, so they take no cache
  // slot.
  ++uses_;
  for (Frame& f : frames_)
    if (f.ratio == ratio) {
      f.lastUse = uses_;
      return *f.shape;
    }
  Frame* slot = nullptr;
  if (frames_.size() < kMaxFrames) {
    // Growing the vector moves the frames but not the shapes they point to, so references returned
    // earlier stay valid.
    frames_.push_back(Frame());
    slot = &frames_.back();
  } else {
    slot = &*std::min_element(frames_.begin(), frames_.end(),
                              [](const Frame& a, const Frame& b) { return a.lastUse < b.lastUse; });
  }
  slot->ratio = ratio;
  slot->lastUse = uses_;
  // Replacing a reused slot's shape frees the old one, so a caller must not keep a returned
  // reference across calls that may evict it.
  slot->shape = std::make_shared<ShapeDef>();
  // Ratio 13107 gives t = 0.2, so a colour channel going from 0 to 100 becomes 20.
  interpolateShape(*start, *end, float(ratio) / 65535.0f, *slot->shape);
  return *slot->shape;
}

}  // namespace swf
