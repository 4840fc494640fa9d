// PlaceObject 1-3 and the DoAction records that animation timelines use.
#include <cstdlib>
#include <string>

#include "swf/parse/TagParsers.h"

namespace swf {
namespace {

// Filters (PlaceObject3's filter list); each record's size is checked before it is read, and a
// list that does not fit its tag ends it (the placement keeps what came before).
bool readFilters(Reader& r, FilterList& out) {
  auto fixed = [&]() { return float(int32_t(r.u32())) / 65536.0f; };
  auto fixed8 = [&]() { return float(int16_t(r.u16())) / 256.0f; };
  // Shadows, glows and bevels end in one byte of flags and the pass count (bevels: on-top too).
  auto effectFlags = [&](Filter& f, bool bevel) {
    const uint8_t bits = r.u8();
    f.inner = (bits & 0x80) != 0;
    f.knockout = (bits & 0x40) != 0;
    f.compositeSource = (bits & 0x20) != 0;
    f.onTop = bevel && (bits & 0x10) != 0;
    f.passes = bits & (bevel ? 0x0F : 0x1F);
  };
  const size_t count = r.u8();
  for (size_t i = 0; i < count; ++i) {
    if (r.remaining() < 1) return false;
    Filter f;
    const uint8_t id = r.u8();
    if (id > 7) return false;
    f.kind = static_cast<Filter::Kind>(id);
    switch (f.kind) {
      case Filter::Kind::DropShadow:
      case Filter::Kind::Glow: {
        const bool shadow = f.kind == Filter::Kind::DropShadow;
        if (r.remaining() < (shadow ? 23u : 15u)) return false;
        f.color = r.rgba();
        f.blurX = fixed();
        f.blurY = fixed();
        if (shadow) {
          f.angle = fixed();
          f.distance = fixed();
        }
        f.strength = fixed8();
        effectFlags(f, false);
        break;
      }
      case Filter::Kind::Blur: {
        if (r.remaining() < 9) return false;
        f.blurX = fixed();
        f.blurY = fixed();
        f.passes = r.u8() >> 3;
        break;
      }
      case Filter::Kind::Bevel:
      case Filter::Kind::GradientGlow:
      case Filter::Kind::GradientBevel: {
        if (f.kind == Filter::Kind::Bevel) {
          // The highlight comes first: Flash's own movies put it there, whatever the format's
          // description of the record says.
          if (r.remaining() < 27) return false;
          f.highlight = r.rgba();
          f.color = r.rgba();
        } else {
          if (r.remaining() < 1) return false;
          const size_t colors = r.u8();
          if (r.remaining() < colors * 5 + 19) return false;
          for (size_t k = 0; k < colors; ++k) f.gradientColors.push_back(r.rgba());
          for (size_t k = 0; k < colors; ++k) f.gradientRatios.push_back(r.u8());
        }
        f.blurX = fixed();
        f.blurY = fixed();
        f.angle = fixed();
        f.distance = fixed();
        f.strength = fixed8();
        effectFlags(f, true);
        break;
      }
      case Filter::Kind::Convolution: {
        if (r.remaining() < 2) return false;
        f.matrixX = r.u8();
        f.matrixY = r.u8();
        const size_t cells = size_t(f.matrixX) * size_t(f.matrixY);
        if (r.remaining() < 8 + cells * 4 + 5) return false;
        f.divisor = r.f32();
        f.bias = r.f32();
        r.chargeRecords(cells, sizeof(float));
        for (size_t k = 0; k < cells; ++k) f.kernel.push_back(r.f32());
        f.defaultColor = r.rgba();
        const uint8_t bits = r.u8();
        f.clamp = (bits & 0x02) != 0;
        f.preserveAlpha = (bits & 0x01) != 0;
        break;
      }
      case Filter::Kind::ColorMatrix: {
        if (r.remaining() < 80) return false;
        for (float& m : f.matrix) m = r.f32();
        break;
      }
    }
    r.charge(sizeof(Filter));
    out.push_back(std::move(f));
  }
  return true;
}

}  // namespace

PlaceCommand parsePlaceObject(Reader& r, uint16_t code) {
  PlaceCommand p;
  if (code == tags::PlaceObject) {
    p.hasCharacter = p.hasMatrix = true;
    p.characterId = r.u16();
    p.depth = r.u16();
    p.matrix = r.matrix();
    if (r.remaining() > 0) {
      p.hasColorTransform = true;
      p.colorTransform = r.cxform(false);
    }
    return p;
  }
  uint8_t flags = r.u8();
  uint8_t flags2 = code == tags::PlaceObject3 ? r.u8() : 0;
  p.isMove = (flags & 0x01) != 0;
  p.hasCharacter = (flags & 0x02) != 0;
  p.hasMatrix = (flags & 0x04) != 0;
  p.hasColorTransform = (flags & 0x08) != 0;
  p.hasRatio = (flags & 0x10) != 0;
  p.hasName = (flags & 0x20) != 0;
  p.hasClipDepth = (flags & 0x40) != 0;
  p.depth = r.u16();
  // The class name is there when its own flag says so. The format's description also has it
  // follow the has-image flag with a character, but Flash reads such tags without one (movies
  // from its own tools set has-image on plain placements).
  if (code == tags::PlaceObject3 && (flags2 & 0x08)) r.string();  // class name: not used here
  if (p.hasCharacter) p.characterId = r.u16();
  if (p.hasMatrix) p.matrix = r.matrix();
  if (p.hasColorTransform) p.colorTransform = r.cxform(true);
  if (p.hasRatio) p.ratio = r.u16();
  if (p.hasName) p.name = r.string();
  if (p.hasClipDepth) p.clipDepth = r.u16();
  if (code == tags::PlaceObject3) {
    bool ok = true;
    if (flags2 & 0x01) {
      p.hasFilters = true;
      ok = readFilters(r, p.filters);
    }
    if (ok && (flags2 & 0x02) && r.remaining() >= 1) {
      p.hasBlendMode = true;
      p.blendMode = r.u8();
    }
    if (ok && (flags2 & 0x04) && r.remaining() >= 1) {
      p.hasCacheAsBitmap = true;
      p.cacheAsBitmap = r.u8() != 0;
    }
    if (ok && (flags2 & 0x20) && r.remaining() >= 1) {
      p.hasVisible = true;
      p.visible = r.u8() != 0;
    }
    if (ok && (flags2 & 0x40) && r.remaining() >= 4) {
      p.hasBackground = true;
      p.background = r.rgba();
    }
  }
  // Clip actions (sprite event handlers) follow; they are scripts, which we do not run.
  return p;
}

bool parseSimplePlace(Reader& r, uint16_t code, TimelineDef& t, uint32_t& index, size_t& cost) {
  constexpr uint8_t kMove = 0x01, kCharacter = 0x02, kMatrix = 0x04, kRatio = 0x10;
  if (code != tags::PlaceObject2 || r.remaining() < 3) return false;
  const uint8_t flags = *r.current();
  if (flags & ~(kMove | kCharacter | kMatrix | kRatio)) return false;
  r.u8();
  const uint16_t depth = r.u16();
  const uint16_t characterId = (flags & kCharacter) ? r.u16() : 0;
  Matrix matrix;
  if (flags & kMatrix) {
    BitWindow w{r.current(), r.current() + r.remaining()};
    readMatrixFields(w, matrix);
    if (w.ranOut) r.skip(r.remaining() + 1);  // the reader's own end-of-data error
    r.skip(size_t(w.next - r.current()));     // the bits left in the last byte are padding
  }
  const uint16_t ratio = (flags & kRatio) ? r.u16() : 0;
  // Stored only once the whole tag has been read, so a broken one adds nothing. A move and
  // nothing more is kept in the record itself. The record is written where it is kept, field
  // by field: a copy built on the stack would be read back whole before its parts are stored.
  const bool inRecord = (flags & kMatrix) && TimelineDef::isTranslation(matrix);
  const uint32_t matrixIndex =
      (flags & kMatrix) && !inRecord ? t.addMatrix(matrix) : PlaceRecord::kNone;
  PlaceRecord& record = t.places.emplace_back();
  record.depth = depth;
  record.characterId = characterId;
  record.ratio = ratio;
  record.flags = uint8_t(((flags & kMove) ? PlaceRecord::kMove : 0) |
                         ((flags & kCharacter) ? PlaceRecord::kCharacter : 0) |
                         ((flags & kRatio) ? PlaceRecord::kRatio : 0));
  record.matrix = matrixIndex;
  if (inRecord) record.setInlineMove(matrix.tx, matrix.ty);
  cost = sizeof(PlaceRecord) + (matrixIndex != PlaceRecord::kNone ? sizeof(Matrix) : 0);
  index = uint32_t(t.places.size() - 1);
  return true;
}

namespace {

// The last literal a Push left on the stack, for GotoFrame2 with a constant operand.
struct PushedValue {
  bool known = false;
  bool isString = false;
  std::string text;
  double number = 0;
};

std::string hexByte(uint8_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[v >> 4] + kDigits[v & 15];
}

PushedValue lastPushed(Reader& r, const std::vector<std::string>& pool) {
  PushedValue v;
  while (r.remaining() > 0) {
    uint8_t type = r.u8();
    v = PushedValue();
    switch (type) {
      case 0:
        v.known = true;
        v.isString = true;
        v.text = r.string();
        break;
      case 1:
        v.known = true;
        v.number = r.f32();
        break;
      case 2:
      case 3:
        break;  // null, undefined
      case 4:
        r.u8();
        break;  // register: not evaluated
      case 5:
        r.u8();
        break;  // boolean
      case 6:
        v.known = true;
        v.number = r.f64();
        break;
      case 7:
        v.known = true;
        v.number = static_cast<int32_t>(r.u32());
        break;
      case 8:
      case 9: {
        size_t index = type == 8 ? r.u8() : r.u16();
        if (index < pool.size()) {
          v.known = true;
          v.isString = true;
          v.text = pool[index];
        }
        break;
      }
      default:
        return PushedValue();  // unknown type: give up on the rest
    }
  }
  return v;
}

}  // namespace

std::vector<ActionRecord> parseActions(Reader& r) {
  std::vector<ActionRecord> out;
  std::vector<std::string> pool;
  PushedValue pushed;
  while (r.remaining() > 0) {
    uint8_t code = r.u8();
    if (code == 0) break;  // ActionEndFlag
    size_t length = code >= 0x80 ? r.u16() : 0;
    if (length > r.remaining()) r.fail("action " + hexByte(code) + " length exceeds DoAction");
    Reader body = r.sub(length);
    ActionRecord a;
    a.code = code;
    PushedValue operand = pushed;
    pushed = PushedValue();
    switch (code) {
      case 0x07:
        a.op = ActionRecord::Op::Stop;
        break;
      case 0x06:
        a.op = ActionRecord::Op::Play;
        break;
      case 0x04:
        a.op = ActionRecord::Op::NextFrame;
        break;
      case 0x05:
        a.op = ActionRecord::Op::PrevFrame;
        break;
      case 0x81:
        a.op = ActionRecord::Op::GotoFrame;
        a.frame = body.u16();
        break;
      case 0x8C:
        a.op = ActionRecord::Op::GotoLabel;
        a.label = body.string();
        break;
      case 0x83:
        a.op = ActionRecord::Op::GetUrl;
        a.url = body.string();
        a.target = body.string();
        break;
      case 0x9F: {
        a.op = ActionRecord::Op::GotoFrame2;
        uint8_t flags = body.u8();
        a.play = (flags & 0x01) != 0;
        if (flags & 0x02) a.sceneBias = body.u16();
        a.operandKnown = operand.known;
        if (operand.known && operand.isString) {
          // A string is a label or a frame number; "clip:frame" paths name other clips.
          const std::string& s = operand.text;
          bool digits = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
          if (s.find(':') != std::string::npos || s.find('/') != std::string::npos) {
            a.operandKnown = false;
          } else if (digits && s.size() < 10) {
            a.frame = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
          } else {
            a.operandIsLabel = true;
            a.label = s;
          }
        } else if (operand.known) {
          // Numbers on the stack are 1-based frame numbers.
          double n = operand.number;
          if (!(n >= 1 && n < 65536))
            a.operandKnown = false;
          else
            a.frame = static_cast<uint32_t>(n);
        }
        break;
      }
      case 0x96:  // Push: remembered for a GotoFrame2 right after it
        pushed = lastPushed(body, pool);
        a.op = ActionRecord::Op::Other;
        break;
      case 0x88: {  // ConstantPool
        pool.clear();
        size_t count = body.u16();
        for (size_t i = 0; i < count && body.remaining() > 0; ++i) pool.push_back(body.string());
        a.op = ActionRecord::Op::Other;
        break;
      }
      default:
        a.op = ActionRecord::Op::Other;
        break;
    }
    // Other actions are not kept: they are never run, so they need no storage.
    if (a.op != ActionRecord::Op::Other) {
      r.charge(sizeof(ActionRecord));
      out.push_back(std::move(a));
    }
  }
  return out;
}

}  // namespace swf
