// Morph shapes from hand-written DefineMorphShape tags: start and end kept edge for edge, the
// shapes in between interpolated, and the placement's ratio carried by the timeline.
#include <gtest/gtest.h>

#include "swf/parse/MorphShape.h"
#include "swf/parse/MovieParser.h"
#include "tests/swf/support/SwfTestSupport.h"

using namespace swf;
using swftest::concat;
using swftest::fwsMovie;
using swftest::tag;

namespace {

const std::vector<uint8_t> kGrowingSquare = swftest::growingSquareMorph();

const MorphShapeDef* morphOf(const MovieDef& movie) {
  const CharacterDef* c = movie.character(1);
  return c && c->kind == CharacterKind::Morph ? static_cast<const MorphShapeDef*>(c) : nullptr;
}

TEST(MorphShape, KeepsStartAndEndAndMakesTheShapesInBetween) {
  std::string error;
  // Placed with ratio 0x8000 (flags: character and ratio), then moved to the end ratio.
  auto bytes = fwsMovie(concat({tag(46, kGrowingSquare), tag(26, {0x12, 1, 0, 1, 0, 0x00, 0x80}),
                                tag(1, {}), tag(26, {0x11, 1, 0, 0xFF, 0xFF}), tag(1, {})}),
                        2);
  auto movie = parseMovie(bytes.data(), bytes.size(), error);
  ASSERT_TRUE(movie) << error;
  EXPECT_EQ(movie->skippedTagCount, 0u)
      << (movie->skippedTags.empty() ? "" : movie->skippedTags[0]);
  const MorphShapeDef* morph = morphOf(*movie);
  ASSERT_TRUE(morph);
  const ShapeDef& start = *morph->start;
  const ShapeDef& end = *morph->end;
  ASSERT_EQ(start.groups.size(), 1u);
  ASSERT_EQ(end.groups.size(), 1u);
  EXPECT_EQ(start.groups[0].fills.at(0).color, (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(end.groups[0].fills.at(0).color, (RGBA{0, 0, 255, 255}));
  ASSERT_EQ(start.groups[0].paths.size(), 1u);
  ASSERT_EQ(end.groups[0].paths.size(), 1u);
  const Path& sp = start.groups[0].paths[0];
  const Path& ep = end.groups[0].paths[0];
  ASSERT_EQ(sp.edges.size(), 4u);
  ASSERT_EQ(ep.edges.size(), 4u);
  EXPECT_EQ(sp.fill1, 1);
  EXPECT_EQ(ep.fill1, 1);  // the end edges carry no styles: the start's are used
  EXPECT_EQ(sp.edges[0].anchorX, 2000);
  EXPECT_EQ(ep.edges[0].anchorX, 4000);
  EXPECT_EQ(ep.edges[1].anchorY, 4000);
  EXPECT_EQ(end.bounds, (TwipsRect{0, 4000, 0, 4000}));

  // Halfway: a 3000-twip square half red, half blue; the ends are the start and end shapes.
  const ShapeDef& half = morph->shapeAt(0x8000);
  const Path& hp = half.groups[0].paths[0];
  EXPECT_NEAR(hp.edges[0].anchorX, 3000, 1);
  EXPECT_NEAR(hp.edges[1].anchorY, 3000, 1);
  EXPECT_NEAR(half.groups[0].fills[0].color.r, 128, 1);
  EXPECT_NEAR(half.groups[0].fills[0].color.b, 128, 1);
  EXPECT_NEAR(half.bounds.xMax, 3000, 1);
  EXPECT_EQ(&morph->shapeAt(0x8000), &half);  // made once per ratio
  EXPECT_EQ(&morph->shapeAt(0), &start);
  EXPECT_EQ(&morph->shapeAt(0xFFFF), &end);

  // The placements carry the ratio: set by the first, changed by the move.
  const TimelineDef& t = movie->root;
  ASSERT_EQ(t.frameCount(), 2u);
  EXPECT_EQ(t.places.at(0).ratio, 0x8000);
  EXPECT_TRUE(t.places.at(1).has(PlaceRecord::kRatio));
  EXPECT_EQ(t.places.at(1).ratio, 0xFFFF);
}

TEST(MorphShape, StraightEdgesMorphIntoCurvesAndBrokenTagsAreSkipped) {
  // A straight start edge against a curved end edge: halfway it is a curve whose control point
  // lies between the straight edge's midpoint and the end curve's control point.
  ShapeDef a, b, out;
  a.groups.resize(1);
  b.groups.resize(1);
  Path p;
  p.startX = 0;
  p.startY = 0;
  Edge straight;
  straight.anchorX = straight.controlX = 2000;
  a.groups[0].paths.push_back(p);
  a.groups[0].paths[0].edges.push_back(straight);
  Edge curve;
  curve.curve = true;
  curve.controlX = 1000;
  curve.controlY = 1000;
  curve.anchorX = 2000;
  b.groups[0].paths.push_back(p);
  b.groups[0].paths[0].edges.push_back(curve);
  interpolateShape(a, b, 0.5f, out);
  const Edge& e = out.groups[0].paths[0].edges[0];
  EXPECT_TRUE(e.curve);
  EXPECT_EQ(e.controlX, 1000);
  EXPECT_EQ(e.controlY, 500);
  EXPECT_EQ(e.anchorX, 2000);

  // An end-edge offset past the tag, and the tag cut short: left out with their reasons.
  std::vector<uint8_t> badOffset = kGrowingSquare;
  badOffset[18] = 0xFF;  // the offset's low byte
  badOffset[19] = 0xFF;
  std::vector<uint8_t> cut(kGrowingSquare.begin(), kGrowingSquare.begin() + 40);
  std::string error;
  for (const auto& body : {badOffset, cut}) {
    auto bytes = fwsMovie(concat({tag(46, body), tag(1, {})}));
    auto movie = parseMovie(bytes.data(), bytes.size(), error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->skippedTagCount, 1u);
    EXPECT_FALSE(morphOf(*movie));
    ASSERT_FALSE(movie->skippedTags.empty());
    EXPECT_NE(movie->skippedTags[0].find("DefineMorphShape tag at offset"), std::string::npos)
        << movie->skippedTags[0];
  }
}

}  // namespace
