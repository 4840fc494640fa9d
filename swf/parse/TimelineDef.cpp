// A parsed timeline's placements in their compact form, and label lookup.
#include "swf/parse/TimelineDef.h"

#include "swf/parse/Text.h"

namespace swf {
namespace {

// Adds `value` to a side table and returns its index there.
template <typename T>
uint32_t append(std::vector<T>& table, const T& value) {
  table.push_back(value);
  return uint32_t(table.size() - 1);
}

}  // namespace

// The top bit of the returned value says which table the index belongs to: the third translation
// comes back as 0x80000002, the third full matrix as 2. matrixOf tests that bit and masks it off
// before indexing.
uint32_t TimelineDef::addMatrix(const Matrix& m) {
  if (!isTranslation(m)) return append(matrices, m);
  return append(translations, Translation{m.tx, m.ty}) | PlaceRecord::kTranslationOnly;
}

uint32_t TimelineDef::addPlace(const PlaceCommand& p) {
  PlaceRecord r;
  r.depth = p.depth;
  r.characterId = p.characterId;
  r.ratio = p.ratio;
  r.blendMode = p.blendMode;
  // Only a visible=false fits here, as kHidden. The eight flags fill the byte, so visible=true
  // travels as showsAgain in the extras. kInlineMove is left clear until setInlineMove sets it.
  r.flags =
      uint8_t((p.isMove ? PlaceRecord::kMove : 0) | (p.hasCharacter ? PlaceRecord::kCharacter : 0) |
              (p.hasRatio ? PlaceRecord::kRatio : 0) |
              (p.hasVisible && !p.visible ? PlaceRecord::kHidden : 0) |
              (p.cacheAsBitmap ? PlaceRecord::kCacheAsBitmap : 0) |
              (p.hasBlendMode ? PlaceRecord::kBlendMode : 0) |
              (p.hasCacheAsBitmap ? PlaceRecord::kHasCacheAsBitmap : 0));
  // Must be known before the matrix is stored: an inline move puts ty's bits in `extras`, so a
  // record that needs an extras index cannot use that form. A named translation therefore goes to
  // the translations table.
  const bool extra = p.needsExtras();
  if (p.hasMatrix && !extra && isTranslation(p.matrix))
    r.setInlineMove(p.matrix.tx, p.matrix.ty);
  else if (p.hasMatrix)
    r.matrix = addMatrix(p.matrix);
  if (extra) {
    // Indices left unset stay 0xFFFFFFFF, the value place() compares with kNone to tell that the
    // tag had no such field.
    PlaceExtras e;
    e.clipDepth = p.clipDepth;
    e.hasClipDepth = p.hasClipDepth;
    e.hasBackground = p.hasBackground;
    e.background = p.background;
    e.showsAgain = p.hasVisible && p.visible;
    if (p.hasColorTransform) e.colorTransform = append(colorTransforms, p.colorTransform);
    if (p.hasName) e.name = append(names, p.name);
    if (p.hasFilters) e.filters = append(filterLists, p.filters);
    r.extras = append(extras, e);
  }
  places.push_back(r);
  return uint32_t(places.size() - 1);
}

// Reverses addPlace by rebuilding the has-flags from the record's bits and indices. An index past
// the end throws std::out_of_range.
PlaceCommand TimelineDef::place(uint32_t index) const {
  const PlaceRecord& r = places.at(index);
  PlaceCommand p;
  p.depth = r.depth;
  p.characterId = r.characterId;
  p.ratio = r.ratio;
  p.blendMode = r.blendMode;
  p.isMove = r.has(PlaceRecord::kMove);
  p.hasCharacter = r.has(PlaceRecord::kCharacter);
  p.hasRatio = r.has(PlaceRecord::kRatio);
  p.visible = !r.has(PlaceRecord::kHidden);
  p.hasVisible = r.has(PlaceRecord::kHidden);
  p.cacheAsBitmap = r.has(PlaceRecord::kCacheAsBitmap);
  p.hasCacheAsBitmap = r.has(PlaceRecord::kHasCacheAsBitmap);
  p.hasBlendMode = r.has(PlaceRecord::kBlendMode);
  p.hasMatrix = r.hasMatrix();
  // An identity matrix also comes back with hasMatrix set, since it was stored as an inline move
  // by (0, 0).
  if (p.hasMatrix) p.matrix = matrixOf(r);
  if (const PlaceExtras* e = extrasOf(r)) {
    p.clipDepth = e->clipDepth;
    p.hasClipDepth = e->hasClipDepth;
    p.hasColorTransform = e->colorTransform != PlaceRecord::kNone;
    if (p.hasColorTransform) p.colorTransform = colorTransforms[e->colorTransform];
    p.hasName = e->name != PlaceRecord::kNone;
    if (p.hasName) p.name = names[e->name];
    p.hasFilters = e->filters != PlaceRecord::kNone;
    if (p.hasFilters) p.filters = filterLists[e->filters];
    p.hasBackground = e->hasBackground;
    p.background = e->background;
    // showsAgain and kHidden exclude each other, so `visible` is already true when this sets
    // hasVisible.
    p.hasVisible = p.hasVisible || e->showsAgain;
  }
  return p;
}

// `frame` is written only on success, so the caller's value survives a failed lookup.
bool TimelineDef::findLabel(const std::string& label, uint32_t& frame) const {
  auto it = labelIndex.find(asciiLower(label));
  if (it == labelIndex.end()) return false;
  frame = it->second;
  return true;
}

}  // namespace swf
