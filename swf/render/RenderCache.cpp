// Per-definition render data: shape conversion, paints, gradient ramps, deferred GL deletion.
#include "swf/render/RenderCache.h"

#include <algorithm>
#include <cmath>

namespace swf {
namespace render {

namespace {

// Queues the buffer names instead of deleting them, because an entry can die while its renderer's
// context is not current. A mesh with no buffer (0) is skipped, and the list is cleared so that no
// name can be queued twice. With a null `g`, the meshes stay as they are.
void toGarbage(const std::shared_ptr<GlGarbage>& g, std::vector<CachedMesh>& meshes) {
  if (!g) return;
  for (CachedMesh& m : meshes)
    if (m.vbo) g->buffers.push_back(m.vbo);
  meshes.clear();
}

}  // namespace

// The scale is applied after `m`, so it multiplies the translation too.
void setFillMatrix(Paint& p, const Matrix& m, float sx, float sy) {
  // Column-major mat3 of S * m: fill = (sx * (a x + c y + tx), sy * (b x + d y + ty)).
  p.fill[0] = sx * m.a;
  p.fill[1] = sy * m.b;
  p.fill[2] = 0;
  p.fill[3] = sx * m.c;
  p.fill[4] = sy * m.d;
  p.fill[5] = 0;
  p.fill[6] = sx * m.tx;
  p.fill[7] = sy * m.ty;
  p.fill[8] = 1;
}

namespace {

Paint paintFor(const FillStyle& f) {
  Paint p;
  // The paint only borrows the style, so the fill must stay alive and at the same address as long
  // as the paint does.
  p.style = &f;
  p.color[0] = f.color.r / 255.0f;
  p.color[1] = f.color.g / 255.0f;
  p.color[2] = f.color.b / 255.0f;
  p.color[3] = f.color.a / 255.0f;
  if (f.isGradient()) {
    p.kind = f.type == FillType::LinearGradient   ? FillKind::Linear
             : f.type == FillType::RadialGradient ? FillKind::Radial
                                                  : FillKind::Focal;
    p.spread = f.gradient.spread == SpreadMode::Reflect  ? Spread::Reflect
               : f.gradient.spread == SpreadMode::Repeat ? Spread::Repeat
                                                         : Spread::Pad;
    p.linearRgb = f.gradient.interpolation == InterpolationMode::Linear;
    // Stopping at 0.98 keeps the focal point off the circle's rim on either side.
    p.focal = std::clamp(f.gradient.focalPoint, -0.98f, 0.98f);
    Matrix inv;
    // This test comes first because the collapsed case below reads the last record, which an empty
    // list does not have.
    if (f.gradient.records.empty()) {
      p.drawable = false;
    } else if (!invertMatrix(f.matrix, inv)) {
      // A collapsed gradient shows its last colour, as a solid.
      const RGBA& c = f.gradient.records.back().color;
      p.kind = FillKind::Solid;
      p.color[0] = c.r / 255.0f;
      p.color[1] = c.g / 255.0f;
      p.color[2] = c.b / 255.0f;
      p.color[3] = c.a / 255.0f;
    } else {
      // The inverse takes shape twips back to the gradient square, which runs from -16384 to
      // 16384; the scale turns that into -1 to 1, so 8192 becomes 0.5.
      setFillMatrix(p, inv, 1.0f / 16384, 1.0f / 16384);
    }
  } else if (f.isBitmap()) {
    p.kind = FillKind::Bitmap;
    p.repeat = f.bitmapRepeats();
    p.smooth = f.bitmapSmoothed();
    // The matrix stays the identity here, since it also depends on the decoded size, which is
    // filled in later (`bitmapResolved`).
    p.drawable = f.bitmap != nullptr;
  } else if (f.type != FillType::Solid) {
    p.drawable = false;
  }
  return p;
}

float toLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float toSrgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

// A byte of linear light as a colour byte, cut down to the byte below as Flash's tables do:
// full light comes back as 254, as its renders show.
uint8_t colourOfLightByte(int light) {
  const double c = light / 255.0;
  const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  // Light 1 works out at about 12.7 and gives 12; light 0 would give -1, which the clamp brings
  // back to 0.
  return uint8_t(std::clamp(std::ceil(v * 255.0) - 1, 0.0, 255.0));
}

}  // namespace

ShapeCacheEntry::~ShapeCacheEntry() {
  // The bytes are given back before toGarbage, which empties `meshes` and would leave nothing to
  // subtract.
  if (meshAccount)
    for (const CachedMesh& m : meshes) meshAccount->bytes -= m.bytes;
  toGarbage(garbage, meshes);
  // Only ramps with a texture of their own are handed over; a row in the shared ramp texture
  // belongs to the renderer.
  if (garbage)
    for (Paint& p : fills)
      if (p.rampTexture) garbage->textures.push_back(p.rampTexture);
  if (garbage)
    for (Paint& p : lines)
      if (p.rampTexture) garbage->textures.push_back(p.rampTexture);
}

BitmapCacheEntry::~BitmapCacheEntry() {
  if (garbage && texture) garbage->textures.push_back(texture);
  if (movieAccount) movieAccount->bytes -= bytes;
  if (rendererAccount) rendererAccount->bytes -= bytes;
}

// Text meshes live in CPU memory only, so there are no GL names to hand over, just bytes.
TextCacheEntry::~TextCacheEntry() {
  if (meshAccount)
    for (const CachedTextMesh& m : meshes) meshAccount->bytes -= m.bytes;
}

// `out` must not be the same object as `m`: `out.tx` is written before `m.tx` is read for the last
// time. With a = 2, d = 4, tx = 10, ty = 20 and no skew, the result is a = 0.5, d = 0.25, tx = -5,
// ty = -5. When the last check fails, `out` has already been overwritten.
bool invertMatrix(const Matrix& m, Matrix& out) {
  double det = double(m.a) * m.d - double(m.b) * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
  out.a = float(ia);
  out.b = float(ib);
  out.c = float(ic);
  out.d = float(id);
  out.tx = float(-(ia * m.tx + ic * m.ty));
  out.ty = float(-(ib * m.tx + id * m.ty));
  return std::isfinite(out.tx) && std::isfinite(out.ty);
}

void convertShape(const ShapeDef& shape, ShapeCacheEntry& entry, int& badStyles) {
  badStyles = 0;
  entry.geometry = ShapeGeometry();
  entry.fills.clear();
  entry.lines.clear();
  // Counts of the styles in earlier groups. If group 0 has 3 fills, fill 2 of group 1 becomes
  // number 5, found at `fills[4]`.
  uint32_t fillBase = 0, lineBase = 0;
  for (size_t g = 0; g < shape.groups.size(); ++g) {
    const StyleGroup& group = shape.groups[g];
    for (const FillStyle& f : group.fills) entry.fills.push_back(paintFor(f));
    for (const LineStyle& l : group.lines) {
      Paint p;
      if (l.hasFill) {
        p = paintFor(l.fill);
      } else {
        p.color[0] = l.color.r / 255.0f;
        p.color[1] = l.color.g / 255.0f;
        p.color[2] = l.color.b / 255.0f;
        p.color[3] = l.color.a / 255.0f;
      }
      // Each line style adds one paint here and one entry to `lineStyles` below, so the same line
      // number indexes both.
      entry.lines.push_back(p);
      LineStyleInfo info;
      info.widthTwips = float(l.width);
      // Flash keeps such a stroke's width when either direction is marked; one width serves.
      info.nonScaling = l.noHScale || l.noVScale;
      if (info.nonScaling) entry.geometry.hasNonScalingStrokes = true;
      info.pixelHinting = l.pixelHinting;
      if (info.pixelHinting) entry.geometry.hasHintedStrokes = true;
      auto cap = [](CapStyle c) {
        return c == CapStyle::None     ? StrokeCap::None
               : c == CapStyle::Square ? StrokeCap::Square
                                       : StrokeCap::Round;
      };
      info.shape.startCap = cap(l.startCap);
      info.shape.endCap = cap(l.endCap);
      info.shape.join = l.join == JoinStyle::Bevel   ? StrokeJoin::Bevel
                        : l.join == JoinStyle::Miter ? StrokeJoin::Miter
                                                     : StrokeJoin::Round;
      // NaN, infinite and below-1 limits all become 1.
      info.shape.miterLimit = std::isfinite(l.miterLimit) && l.miterLimit >= 1 ? l.miterLimit : 1;
      entry.geometry.lineStyles.push_back(info);
    }
    // Style 0 means no fill and is not an error; an index past this group's own list becomes 0
    // too, but is counted.
    auto mapFill = [&](uint16_t i) -> uint32_t {
      if (i == 0) return 0;
      if (i > group.fills.size()) {
        ++badStyles;
        return 0;
      }
      return fillBase + i;
    };
    auto mapLine = [&](uint16_t i) -> uint32_t {
      if (i == 0) return 0;
      if (i > group.lines.size()) {
        ++badStyles;
        return 0;
      }
      return lineBase + i;
    };
    for (const Path& path : group.paths) {
      ShapePath p;
      p.start = Vec2(float(path.startX), float(path.startY));
      p.fill0 = mapFill(path.fill0);
      p.fill1 = mapFill(path.fill1);
      p.line = mapLine(path.line);
      p.group = uint32_t(g);
      // Tested after mapping, so a path whose only styles were out of range is dropped as well.
      if (p.fill0 == 0 && p.fill1 == 0 && p.line == 0) continue;
      p.edges.reserve(path.edges.size());
      for (const Edge& e : path.edges) {
        PathEdge pe;
        pe.to = Vec2(float(e.anchorX), float(e.anchorY));
        pe.control = Vec2(float(e.controlX), float(e.controlY));
        pe.curve = e.curve;
        p.edges.push_back(pe);
      }
      entry.geometry.paths.push_back(std::move(p));
    }
    // The bases move on only after the group's paths are mapped, since both lambdas read them by
    // reference.
    fillBase += uint32_t(group.fills.size());
    lineBase += uint32_t(group.lines.size());
  }
  entry.geometry.fillStyleCount = fillBase;
  entry.geometry.nonZero = shape.usesFillWindingRule;
}

void buildRamp(const Gradient& gradient, uint8_t out[256 * 4], bool lightInBytes) {
  buildRamp(gradient.records.data(), gradient.records.size(),
            gradient.interpolation == InterpolationMode::Linear, out, lightInBytes);
}

void buildRamp(const GradientRecord* records, size_t count, bool linear, uint8_t out[256 * 4],
               bool lightInBytes) {
  // The small addition keeps a value that float arithmetic left just under a whole byte from
  // dropping to the byte below.
  auto inBytes = [&](float light) {
    return lightInBytes ? std::floor(light * 255.0f + 1e-4f) / 255.0f : light;
  };
  // The records in file order, as Flash takes them: each ramp position blends the first record
  // at or past it with the one before it, so records whose ratios go backwards change the colours
  // rather than being put in order.
  const GradientRecord none;
  const GradientRecord* stops = count > 0 ? records : &none;
  // At least one stop is kept, so `count - 1` below is a valid index even for an empty gradient.
  count = std::clamp<size_t>(count, 1, kMaxRampStops);
  auto channel = [&](const RGBA& c, int i) {
    float v = (i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a) / 255.0f;
    // Alpha is never converted; it blends as stored.
    return linear && i < 3 ? inBytes(toLinear(v)) : v;
  };
  for (int t = 0; t < 256; ++t) {
    size_t k = 0;
    while (k < count && stops[k].ratio < t) ++k;
    // With records at 50 and 150, t = 100 finds k = 1 and blends them half and half. At t = 20 (k
    // = 0) and t = 200 (k = 2), `lo` and `hi` are the same record, the span is 0 and f = 1 gives
    // its plain colour, which pads the ends. Two records at the same ratio make a hard step.
    const GradientRecord& hi = stops[std::min(k, count - 1)];
    const GradientRecord& lo = stops[k == 0 ? 0 : k - 1];
    float span = float(hi.ratio) - float(lo.ratio);
    float f = span > 0 ? (float(t) - lo.ratio) / span : 1.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
      float v = channel(lo.color, i) * (1 - f) + channel(hi.color, i) * f;
      if (linear && i < 3 && lightInBytes) {
        // The blend is cut to a whole byte first, so the added half only guards the conversion to
        // int. From black at 0 to white at 255, t = 128 gives light 128 and colour byte 187, where
        // the smooth path below gives 188.
        out[t * 4 + i] = colourOfLightByte(int(std::clamp(inBytes(v), 0.0f, 1.0f) * 255.0f + 0.5f));
        continue;
      }
      if (linear && i < 3) v = toSrgb(v);
      out[t * 4 + i] = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
  }
}

}  // namespace render
}  // namespace swf
