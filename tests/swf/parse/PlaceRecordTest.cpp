// Placements stored in a timeline's compact records come back as the parser read them, with
// plain moves kept in the record and the rarer fields in their side tables.
#include <gtest/gtest.h>

#include "swf/parse/TimelineDef.h"

using namespace swf;

namespace {

PlaceCommand moved(float tx, float ty) {
  PlaceCommand p;
  p.depth = 3;
  p.isMove = true;
  p.hasMatrix = true;
  p.matrix.tx = tx;
  p.matrix.ty = ty;
  return p;
}

void expectSame(const PlaceCommand& want, const PlaceCommand& got) {
  EXPECT_EQ(want.depth, got.depth);
  EXPECT_EQ(want.isMove, got.isMove);
  EXPECT_EQ(want.hasCharacter, got.hasCharacter);
  EXPECT_EQ(want.characterId, got.characterId);
  EXPECT_EQ(want.hasMatrix, got.hasMatrix);
  EXPECT_EQ(want.matrix, got.matrix);
  EXPECT_EQ(want.hasColorTransform, got.hasColorTransform);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(want.colorTransform.mul[i], got.colorTransform.mul[i]);
    EXPECT_EQ(want.colorTransform.add[i], got.colorTransform.add[i]);
  }
  EXPECT_EQ(want.hasRatio, got.hasRatio);
  EXPECT_EQ(want.ratio, got.ratio);
  EXPECT_EQ(want.hasName, got.hasName);
  EXPECT_EQ(want.name, got.name);
  EXPECT_EQ(want.hasClipDepth, got.hasClipDepth);
  EXPECT_EQ(want.clipDepth, got.clipDepth);
  EXPECT_EQ(want.hasBlendMode, got.hasBlendMode);
  EXPECT_EQ(want.blendMode, got.blendMode);
  EXPECT_EQ(want.hasVisible, got.hasVisible);
  EXPECT_EQ(want.visible, got.visible);
  EXPECT_EQ(want.hasCacheAsBitmap, got.hasCacheAsBitmap);
  EXPECT_EQ(want.cacheAsBitmap, got.cacheAsBitmap);
  EXPECT_EQ(want.hasBackground, got.hasBackground);
  EXPECT_EQ(want.background, got.background);
  EXPECT_EQ(want.hasFilters, got.hasFilters);
  EXPECT_EQ(want.filters.size(), got.filters.size());
}

TEST(PlaceRecord, EveryKindOfPlacementRoundTrips) {
  std::vector<PlaceCommand> cases;
  cases.push_back(moved(-20, 4000));
  PlaceCommand scaled = moved(5, 6);
  scaled.matrix.a = 2;
  cases.push_back(scaled);
  PlaceCommand skewed = moved(7, 8);
  skewed.matrix.c = 0.25f;
  cases.push_back(skewed);
  PlaceCommand clip;  // a clip depth alone, no matrix
  clip.depth = 9;
  clip.hasCharacter = true;
  clip.characterId = 40;
  clip.hasClipDepth = true;
  clip.clipDepth = 12;
  cases.push_back(clip);
  PlaceCommand rich = moved(1, 2);
  rich.hasCharacter = true;
  rich.characterId = 7;
  rich.hasColorTransform = true;
  rich.colorTransform.mul[3] = 0.5f;
  rich.colorTransform.add[0] = 10;
  rich.hasRatio = true;
  rich.ratio = 0x8000;
  rich.hasName = true;
  rich.name = "door";
  rich.hasBlendMode = true;
  rich.blendMode = 3;
  rich.hasVisible = true;
  rich.visible = false;
  rich.hasCacheAsBitmap = true;
  rich.cacheAsBitmap = true;
  rich.hasBackground = true;
  rich.background = RGBA{1, 2, 3, 255};
  rich.hasFilters = true;
  rich.filters.resize(2);
  cases.push_back(rich);
  PlaceCommand bare;  // a move that changes nothing
  bare.isMove = true;
  cases.push_back(bare);
  PlaceCommand shown = bare;  // a move that shows its entry again
  shown.hasVisible = true;
  cases.push_back(shown);

  TimelineDef t;
  std::vector<uint32_t> indices;
  for (const PlaceCommand& p : cases) indices.push_back(t.addPlace(p));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    expectSame(cases[i], t.place(indices[i]));
  }
  // The plain move keeps its translation in its record; the rich placement, which has extras,
  // keeps its in the translation table; the scaled and skewed ones keep a whole matrix; only the
  // clip, the rich placement and the one shown again carry extras.
  EXPECT_TRUE(t.places[indices[0]].has(PlaceRecord::kInlineMove));
  EXPECT_EQ(t.translations.size(), 1u);
  EXPECT_EQ(t.matrices.size(), 2u);
  EXPECT_EQ(t.extras.size(), 3u);
  EXPECT_EQ(t.extrasOf(t.places[indices[0]]), nullptr);
}

}  // namespace
