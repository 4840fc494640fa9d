// Parsing generated and hand-built movies: header, definitions, control tags, rejection of bad
// files.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "swf/parse/MovieParser.h"
#include "tests/swf/support/SwfTestSupport.h"

using namespace swf;
using swftest::concat;
using swftest::fwsMovie;
using swftest::tag;

namespace {

// Runs whole movies through parseMovie and compares the MovieDef it builds with values known in
// advance. Movies come from three sources: generated files picked by name and compression, byte
// arrays assembled here with tag, concat and fwsMovie, and sample files read from the source tree.
// All of them go through parse, which hands back the movie or a null pointer plus an error text;
// load adds the check that a generated movie exists and parses. The tests then look up definitions
// by character id and walk the root timeline frame by frame, with placeAt picking out single
// placements. The later tests turn to damaged input, where a broken file must be refused with a
// reason but a broken tag inside a sound file is only skipped.
std::shared_ptr<MovieDef> parse(const std::vector<uint8_t>& bytes,
                                std::string* errorOut = nullptr) {
  std::string error;
  auto movie = parseMovie(bytes.data(), bytes.size(), error);
  if (errorOut) *errorOut = error;
  return movie;
}

// The checks in here are non-fatal, so a missing or unparsable movie still reaches the caller as a
// null pointer. Callers have to ASSERT the result before they dereference it.
std::shared_ptr<MovieDef> load(const std::string& name, const std::string& comp = "fws") {
  auto bytes = swftest::movieBytes(name, comp);
  EXPECT_FALSE(bytes.empty()) << "missing generated movie " << swftest::moviePath(name, comp);
  std::string error;
  auto movie = parse(bytes, &error);
  EXPECT_TRUE(movie) << error;
  return movie;
}

// Counts only Place commands: in a frame holding Remove, Place, Place, nth 1 is the last one.
// Frames and nth both start at 0. A frame with too few placements gives nullopt, so callers assert
// the optional before reading it.
std::optional<PlaceCommand> placeAt(const TimelineDef& t, uint32_t frame, size_t nth) {
  size_t seen = 0;
  // The kind test comes first in the condition below, so seen advances for placements alone. A
  // command holds no placement itself, just an index that t.place resolves.
  for (const FrameCommand& c : t.commandsOf(frame))
    if (c.kind() == FrameCommand::Kind::Place && seen++ == nth) return t.place(c.index());
  return std::nullopt;
}

// One generated movie in one compression with the header it must yield. The rectangle lists x min,
// x max, y min, y max in twips, twentieths of a pixel, so {0, 4000, 0, 3000} is a stage of 200 by
// 150 pixels.
struct HeaderCase {
  const char* movie;
  const char* comp;
  Compression compression;
  TwipsRect rect;
  float rate;
  uint16_t frames;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, ReadsHeaderOfEveryCompression) {
  const HeaderCase& c = GetParam();
  auto movie = load(c.movie, c.comp);
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->header.compression, c.compression);
  EXPECT_EQ(movie->header.version, 10);
  EXPECT_EQ(movie->header.frameRect, c.rect);
  EXPECT_FLOAT_EQ(movie->header.frameRate(), c.rate);
  EXPECT_EQ(movie->header.frameCount, c.frames);
  // The timeline's own count has to agree with the header's, which shows that the tags after the
  // header were read through to the last frame.
  EXPECT_EQ(movie->root.frameCount(), c.frames);
  // The length field is the uncompressed size, header included.
  auto bytes = swftest::movieBytes(c.movie, "fws");
  EXPECT_EQ(movie->header.fileLength, bytes.size());
}

// The same movie appears under several compressions with identical expectations, so a failure in
// just one row points at that decompression path and not at the header fields.
INSTANTIATE_TEST_SUITE_P(
    Movies, HeaderTest,
    ::testing::Values(HeaderCase{"shapes", "fws", Compression::None, {0, 4000, 0, 3000}, 12, 3},
                      HeaderCase{"shapes", "cws", Compression::Zlib, {0, 4000, 0, 3000}, 12, 3},
                      HeaderCase{"shapes", "zws", Compression::Lzma, {0, 4000, 0, 3000}, 12, 3},
                      HeaderCase{"long", "cws", Compression::Zlib, {0, 12800, 0, 9600}, 24, 2100},
                      HeaderCase{"long", "zws", Compression::Lzma, {0, 12800, 0, 9600}, 24, 2100},
                      HeaderCase{"labels", "zws", Compression::Lzma, {0, 2000, 0, 2000}, 24, 10}));

TEST(MovieParser, ShapesKeepStylesEdgesAndGroups) {
  auto movie = load("shapes");
  ASSERT_TRUE(movie);
  EXPECT_TRUE(movie->hasBackground);
  EXPECT_EQ(movie->background, (RGBA{255, 255, 255, 255}));

  const ShapeDef* box = movie->shape(1);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->tagCode, 32);
  ASSERT_EQ(box->groups.size(), 1u);
  ASSERT_EQ(box->groups[0].fills.size(), 1u);
  EXPECT_EQ(box->groups[0].fills[0].color, (RGBA{255, 0, 0, 255}));
  ASSERT_EQ(box->groups[0].lines.size(), 1u);
  EXPECT_EQ(box->groups[0].lines[0].width, 40);
  ASSERT_EQ(box->groups[0].paths.size(), 1u);
  const Path& square = box->groups[0].paths[0];
  // Style indices count from 1, because SWF reserves 0 for no style. Index 1 therefore means
  // fills[0] and lines[0] of the path's own group.
  EXPECT_EQ(square.fill0, 1);
  EXPECT_EQ(square.line, 1);
  // Each edge stores only its end point and starts where the previous one ended, the first at the
  // path's start. Edge 3 ends at (0,0), which closes the square.
  ASSERT_EQ(square.edges.size(), 4u);
  EXPECT_EQ(square.edges[1].anchorX, 1000);  // (0,0) -> (1000,0) -> (1000,1000) ...
  EXPECT_EQ(square.edges[1].anchorY, 1000);
  EXPECT_EQ(square.edges[3].anchorX, 0);
  EXPECT_EQ(square.edges[3].anchorY, 0);
  // The bounds include the stroke: the square spans 0 to 1000 and its line is 40 wide, so half of
  // that, 20, sticks out on each side.
  EXPECT_EQ(box->bounds, (TwipsRect{-20, 1020, -20, 1020}));

  const ShapeDef* circle = movie->shape(2);
  ASSERT_TRUE(circle);
  const Path& ring = circle->groups.at(0).paths.at(0);
  ASSERT_EQ(ring.edges.size(), 4u);
  EXPECT_EQ(ring.startX, 500);
  // A curve edge is quadratic with one control point. The first quarter of the ring goes from x
  // 500 to (1000,500) and is pulled towards the corner (1000,0).
  EXPECT_TRUE(ring.edges[0].curve);
  EXPECT_EQ(ring.edges[0].controlX, 1000);
  EXPECT_EQ(ring.edges[0].controlY, 0);
  EXPECT_EQ(ring.edges[0].anchorX, 1000);
  EXPECT_EQ(ring.edges[0].anchorY, 500);
  EXPECT_EQ(circle->groups[0].fills[0].color.a, 200);  // DefineShape3 colours carry alpha

  // New styles mid-shape open a second group whose indices refer to its own arrays.
  const ShapeDef* two = movie->shape(3);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->tagCode, 22);
  ASSERT_EQ(two->groups.size(), 2u);
  EXPECT_EQ(two->groups[0].fills.at(0).color, (RGBA{255, 220, 0, 255}));
  EXPECT_EQ(two->groups[1].fills.at(0).color, (RGBA{0, 160, 0, 255}));
  ASSERT_EQ(two->groups[1].paths.size(), 1u);
  // Index 1 here is the green of groups[1]. Looked up in the first group's array the same index
  // would give the yellow, so a path must be resolved against the group that holds it.
  EXPECT_EQ(two->groups[1].paths[0].fill0, 1);
  EXPECT_EQ(two->groups[1].paths[0].line, 1);
  EXPECT_EQ(two->groups[1].paths[0].startX, 100);

  const ShapeDef* plain = movie->shape(4);  // DefineShape: RGB colours
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->groups.at(0).fills.at(0).color, (RGBA{10, 20, 30, 255}));

  const ShapeDef* gradient = movie->shape(5);  // DefineShape4 with a linear gradient
  ASSERT_TRUE(gradient);
  EXPECT_EQ(gradient->tagCode, 83);
  const FillStyle& g = gradient->groups.at(0).fills.at(0);
  EXPECT_EQ(g.type, FillType::LinearGradient);
  ASSERT_EQ(g.gradient.records.size(), 2u);
  EXPECT_EQ(g.gradient.records[1].ratio, 255);
  EXPECT_EQ(g.gradient.records[1].color, (RGBA{0, 0, 255, 255}));
  // SWF defines gradients on a square from -16384 to 16384. Scaling by 1000/32768 shrinks it to
  // 1000 twips and the shift of 500 moves it from -500..500 to 0..1000.
  EXPECT_NEAR(g.matrix.a, 1000.0 / 32768, 1e-4);
  EXPECT_EQ(g.matrix.tx, 500);
}

TEST(MovieParser, PlaceCommandsCarryMatrixColourNameAndMoves) {
  auto movie = load("shapes");
  ASSERT_TRUE(movie);
  const TimelineDef& t = movie->root;
  const std::optional<PlaceCommand> first = placeAt(t, 0, 0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isMove);
  EXPECT_TRUE(first->hasCharacter);
  EXPECT_EQ(first->characterId, 1);
  EXPECT_EQ(first->depth, 1);
  EXPECT_EQ(first->matrix.tx, 200);
  EXPECT_EQ(first->matrix.ty, 200);

  const std::optional<PlaceCommand> rotated = placeAt(t, 0, 1);
  ASSERT_TRUE(rotated);
  // rotate 30 degrees, scale 1.5 x 0.5
  EXPECT_NEAR(rotated->matrix.a, 1.5 * 0.866025, 1e-4);
  EXPECT_NEAR(rotated->matrix.b, 1.5 * 0.5, 1e-4);
  // The scale applies before the rotation, so c takes the y scale: -sin 30 x 0.5 = -0.25. With the
  // order swapped b and c would trade scales. The tolerance covers the rounding of the file's
  // 16.16 fixed-point numbers.
  EXPECT_NEAR(rotated->matrix.c, -0.5 * 0.5, 1e-4);
  EXPECT_NEAR(rotated->matrix.d, 0.5 * 0.866025, 1e-4);
  EXPECT_EQ(rotated->matrix.tx, 2000);
  ASSERT_TRUE(rotated->hasColorTransform);
  // Multipliers are stored as 8.8 fixed point and come out as fractions, so 128 becomes 0.5. The
  // added terms stay in colour units, as the 10 below shows.
  EXPECT_FLOAT_EQ(rotated->colorTransform.mul[1], 0.5f);
  EXPECT_FLOAT_EQ(rotated->colorTransform.mul[3], 0.75f);
  EXPECT_FLOAT_EQ(rotated->colorTransform.add[0], 10.0f);

  const std::optional<PlaceCommand> named = placeAt(t, 0, 2);
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->hasName);
  EXPECT_EQ(named->name, "styles");

  const std::optional<PlaceCommand> v1 = placeAt(t, 0, 3);  // PlaceObject with an RGB transform
  ASSERT_TRUE(v1);
  EXPECT_TRUE(v1->hasColorTransform);
  EXPECT_FLOAT_EQ(v1->colorTransform.mul[0], 0.5f);
  // An RGB transform has no alpha term, so the alpha multiplier has to stay at its neutral 1 or
  // the object would fade.
  EXPECT_FLOAT_EQ(v1->colorTransform.mul[3], 1.0f);

  const std::optional<PlaceCommand> v3 = placeAt(t, 0, 4);  // PlaceObject3
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->characterId, 5);
  EXPECT_EQ(v3->matrix.tx, 1200);

  const std::optional<PlaceCommand> move = placeAt(t, 1, 0);
  ASSERT_TRUE(move);
  // A move names no character: it changes whatever already stands at its depth. Code that reads
  // characterId has to look at hasCharacter first.
  EXPECT_TRUE(move->isMove);
  EXPECT_FALSE(move->hasCharacter);
  EXPECT_EQ(move->matrix.tx, 400);

  ASSERT_EQ(t.commandsOf(2).size(), 2u);
  // Commands keep the order of their tags, and index() counts within the array for that kind. A
  // Remove's index is therefore valid in removes and must not be used on places.
  EXPECT_EQ(t.commandsOf(2).begin()->kind(), FrameCommand::Kind::Remove);
  EXPECT_EQ(t.removes.at(t.commandsOf(2).begin()->index()).depth, 4);
}

TEST(MovieParser, LabelsPerTimelineWithAnchorsAndCaseInsensitiveLookup) {
  auto movie = load("labels", "cws");
  ASSERT_TRUE(movie);
  const TimelineDef& t = movie->root;
  ASSERT_EQ(t.labels.size(), 4u);
  EXPECT_EQ(t.labels[0].name, "start");
  EXPECT_EQ(t.labels[0].frame, 0u);
  EXPECT_EQ(t.labels[1].name, "Middle");
  EXPECT_EQ(t.labels[1].frame, 4u);
  EXPECT_TRUE(t.labels[2].namedAnchor);
  EXPECT_FALSE(t.labels[1].namedAnchor);
  // Starts at a value no label has, so the check after the lookup proves that findLabel wrote it.
  uint32_t frame = 99;
  EXPECT_TRUE(t.findLabel("MIDDLE", frame));
  EXPECT_EQ(frame, 4u);
  EXPECT_TRUE(t.findLabel("End", frame));
  EXPECT_EQ(frame, 9u);
  EXPECT_FALSE(t.findLabel("missing", frame));
  // A failed lookup leaves the output untouched: 9 is still the frame of "End", the last of ten
  // counted from 0. Callers must test the return value, as the number alone can be stale.
  EXPECT_EQ(frame, 9u);

  auto sprites = load("sprites");
  ASSERT_TRUE(sprites);
  const SpriteDef* outer = sprites->sprite(11);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->timeline.frameCount(), 4u);
  // The frame count stored in the sprite's tag and the one its own timeline arrived at are kept
  // apart and have to match in a well-formed movie.
  EXPECT_EQ(outer->declaredFrameCount, 4u);
  EXPECT_TRUE(outer->timeline.findLabel("half", frame));
  EXPECT_EQ(frame, 2u);
  EXPECT_FALSE(sprites->root.findLabel("half", frame));  // labels belong to their own timeline
  EXPECT_TRUE(sprites->root.findLabel("SECOND", frame));
  EXPECT_EQ(frame, 5u);
}

TEST(MovieParser, FrameActionsOfAnimationTimelines) {
  auto movie = load("actions");
  ASSERT_TRUE(movie);
  const TimelineDef& t = movie->root;
  using Op = ActionRecord::Op;
  // Joins the records of all action commands in one frame, in command order. A frame without
  // actions gives an empty vector, which is why each caller asserts the size before indexing.
  auto actionsOf = [&](uint32_t frame) {
    std::vector<ActionRecord> out;
    for (const FrameCommand& c : t.commandsOf(frame))
      if (c.kind() == FrameCommand::Kind::Actions)
        out.insert(out.end(), t.actions[c.index()].begin(), t.actions[c.index()].end());
    return out;
  };
  auto f1 = actionsOf(1);
  ASSERT_EQ(f1.size(), 1u);
  EXPECT_EQ(f1[0].op, Op::GotoLabel);
  EXPECT_EQ(f1[0].label, "jump");
  auto f6 = actionsOf(6);
  ASSERT_EQ(f6.size(), 2u);
  EXPECT_EQ(f6[0].op, Op::GetUrl);
  EXPECT_EQ(f6[0].url, "FSCommand:quit");
  EXPECT_EQ(f6[0].target, "now");
  auto f7 = actionsOf(7);  // Push 10, GotoFrame2: the Push itself is not kept
  ASSERT_EQ(f7.size(), 1u);
  EXPECT_EQ(f7[0].op, Op::GotoFrame2);
  // The pushed value is folded into the goto record. operandKnown says that this worked, and
  // operandIsLabel tells whether to read frame or label: the number 10 here fills frame, while the
  // string in frame 10 fills label.
  EXPECT_TRUE(f7[0].operandKnown);
  EXPECT_FALSE(f7[0].operandIsLabel);
  EXPECT_EQ(f7[0].frame, 10u);
  EXPECT_FALSE(f7[0].play);
  auto f10 = actionsOf(10);
  ASSERT_EQ(f10.size(), 1u);
  EXPECT_TRUE(f10[0].operandIsLabel);
  EXPECT_EQ(f10[0].label, "last");
  EXPECT_TRUE(f10[0].play);
  auto f11 = actionsOf(11);
  ASSERT_EQ(f11.size(), 1u);
  EXPECT_EQ(f11[0].op, Op::Stop);

  const SpriteDef* looper = movie->sprite(5);
  ASSERT_TRUE(looper);
  // A sprite's actions are stored in its own timeline and not in the root's, so the goto is looked
  // up there.
  ASSERT_EQ(looper->timeline.actions.size(), 1u);
  EXPECT_EQ(looper->timeline.actions[0].at(0).op, Op::GotoFrame);
  EXPECT_EQ(looper->timeline.actions[0][0].frame, 1u);
}

TEST(MovieParser, SoundsBitmapsFontsAndTexts) {
  auto sounds = load("sounds", "zws");
  ASSERT_TRUE(sounds);
  const SoundDef* tone = sounds->sound(1);
  ASSERT_TRUE(tone);
  EXPECT_EQ(tone->format, SoundFormat::UncompressedLittleEndian);
  EXPECT_EQ(tone->rate, 11025u);
  EXPECT_TRUE(tone->is16Bit);
  EXPECT_FALSE(tone->stereo);
  EXPECT_EQ(tone->sampleCount, 1100u);
  // Mono 16-bit samples take two bytes each, so 1100 samples give 2200 bytes.
  EXPECT_EQ(tone->data.size(), 2200u);
  const TimelineDef& st = sounds->root;
  EXPECT_TRUE(st.hasStreamHead);
  EXPECT_EQ(st.streamHead.samplesPerBlock, 918);
  EXPECT_EQ(st.streamHead.format, SoundFormat::UncompressedLittleEndian);
  EXPECT_EQ(st.streamBlocks.size(), 4u);
  // The head announces 918 samples for a block and the block holds exactly two bytes for each, so
  // nothing but sample data is left in it.
  EXPECT_EQ(st.streamBlocks[0].data.size(), 918u * 2);
  ASSERT_EQ(st.sounds.size(), 2u);
  EXPECT_TRUE(st.sounds[0].info.hasLoops);
  EXPECT_EQ(st.sounds[0].info.loops, 2);
  EXPECT_TRUE(st.sounds[1].info.syncStop);

  auto bitmaps = load("bitmaps", "cws");
  ASSERT_TRUE(bitmaps);
  const BitmapDef* argb = bitmaps->bitmap(1);
  ASSERT_TRUE(argb);
  EXPECT_EQ(argb->kind, BitmapKind::Lossless2);
  EXPECT_EQ(argb->losslessFormat, 5);
  EXPECT_EQ(argb->width, 8);
  EXPECT_EQ(argb->height, 8);
  EXPECT_FALSE(argb->data.empty());
  const BitmapDef* rgb = bitmaps->bitmap(2);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->kind, BitmapKind::Lossless);
  const ShapeDef* filled = bitmaps->shape(3);
  ASSERT_TRUE(filled);
  const auto& fills = filled->groups.at(0).fills;
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].type, FillType::RepeatingBitmap);
  // Comparing addresses shows that the fill shares the BitmapDef found by id and does not hold a
  // copy.
  EXPECT_EQ(fills[0].bitmap.get(), argb);  // linked at load end
  EXPECT_EQ(fills[1].type, FillType::ClippedBitmap);
  EXPECT_EQ(fills[1].bitmap.get(), rgb);
  // A bitmap fill's matrix maps bitmap pixels to twips, so a factor of 20 draws the image at one
  // screen pixel per bitmap pixel.
  EXPECT_FLOAT_EQ(fills[0].matrix.a, 20.0f);

  auto text = load("text");
  ASSERT_TRUE(text);
  const FontDef* font3 = text->font(1);
  ASSERT_TRUE(font3);
  EXPECT_EQ(font3->name, "Blocks");
  // DefineFont3 measures glyphs on a grid 20 times finer than the 1024 units of older fonts: 1024
  // x 20 = 20480. Its advances use the same grid, hence 650 x 20 below. Glyphs must be scaled by
  // the font's own emSize, since font 4 in this movie uses 1024.
  EXPECT_EQ(font3->emSize, 20480);
  ASSERT_EQ(font3->glyphs.size(), 4u);
  EXPECT_EQ(font3->codes, (std::vector<uint16_t>{'H', 'I', 'O', ' '}));
  EXPECT_TRUE(font3->hasLayout);
  EXPECT_EQ(font3->advances.at(0), 650 * 20);
  EXPECT_FALSE(font3->glyphs[0]->groups.at(0).paths.empty());
  EXPECT_TRUE(font3->glyphs[3]->groups.at(0).paths.empty());  // the space has no outline
  EXPECT_EQ(text->font(4)->emSize, 1024);
  const TextDef* t2 = text->text(2);
  ASSERT_TRUE(t2);
  ASSERT_EQ(t2->records.size(), 1u);
  const TextRecord& rec = t2->records[0];
  EXPECT_EQ(rec.font.get(), font3);
  EXPECT_EQ(rec.color, (RGBA{200, 0, 0, 255}));
  EXPECT_EQ(rec.height, 400);
  EXPECT_EQ(rec.y, 400);
  ASSERT_EQ(rec.glyphs.size(), 5u);  // "HI OI"
  // Records refer to glyphs by position in the font and not by character code. With the codes H,
  // I, O and space, the text reads 0, 1, 3, 2, 1, so its third glyph is the space at index 3.
  EXPECT_EQ(rec.glyphs[0].index, 0u);
  EXPECT_EQ(rec.glyphs[2].index, 3u);
  // Advances in a text record are already scaled to the text height, in twips: 400 x 650 / 1024 is
  // 253 after integer division.
  EXPECT_EQ(rec.glyphs[0].advance, 400 * 650 / 1024);
  const TextDef* t1 = text->text(3);
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->tagCode, 11);
  EXPECT_EQ(t1->records.at(0).color, (RGBA{0, 0, 200, 255}));
}

TEST(MovieParser, OlderAndRarerTagKinds) {
  auto movie = load("tags", "cws");
  ASSERT_TRUE(movie);
  // DefineFont takes its name, flags and codes from DefineFontInfo.
  const FontDef* font = movie->font(1);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->tagCode, 10);
  EXPECT_EQ(font->glyphs.size(), 2u);
  EXPECT_EQ(font->name, "Old12");
  EXPECT_TRUE(font->bold);
  EXPECT_EQ(font->codes, (std::vector<uint16_t>{'H', 'I'}));
  const TextDef* text = movie->text(2);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->records.at(0).font.get(), font);
  EXPECT_EQ(text->records[0].glyphs.size(), 3u);
  EXPECT_EQ(text->records[0].glyphs[1].advance, 300);

  // JPEG bitmaps are kept encoded; DefineBits shares the movie's JPEGTables.
  const BitmapDef* bits = movie->bitmap(3);
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->kind, BitmapKind::Jpeg);
  ASSERT_TRUE(bits->jpegTables);
  // The same object must be shared, not an equal copy. A DefineBits image has no coding tables of
  // its own and needs these to be decoded.
  EXPECT_EQ(bits->jpegTables.get(), movie->jpegTables.get());
  // A JPEG stream opens with FF D8 and closes with FF D9, so the second byte shows that the data
  // starts at the marker with no id or length in front.
  EXPECT_EQ((*bits->jpegTables)[1], 0xD8);
  EXPECT_EQ(bits->data.at(1), 0xD8);
  EXPECT_EQ(movie->bitmap(4)->kind, BitmapKind::Jpeg2);
  const BitmapDef* j3 = movie->bitmap(5);
  ASSERT_TRUE(j3);
  EXPECT_EQ(j3->kind, BitmapKind::Jpeg3);
  EXPECT_EQ(j3->data.back(), 0xD9);  // the JPEG ends where the alpha offset says
  // The alpha plane is zlib data, whose usual first byte is 0x78. Finding it at index 0 shows that
  // the split fell exactly between image and alpha.
  EXPECT_EQ(j3->alphaData.at(0), 0x78);
  const BitmapDef* j4 = movie->bitmap(6);
  ASSERT_TRUE(j4);
  EXPECT_EQ(j4->kind, BitmapKind::Jpeg4);
  // The parameter is kept as the raw 8.8 fixed-point value, where 0x0100 means 1.0.
  EXPECT_EQ(j4->deblockParam, 0x0100);
  // DefineBitsJPEG4 has the extra deblocking field before the image. Equal data shows that the
  // field was consumed and did not end up at the front of the JPEG.
  EXPECT_EQ(j4->data, j3->data);
  EXPECT_EQ(movie->shape(7)->groups.at(0).fills.at(0).bitmap.get(), bits);

  const TimelineDef& t = movie->root;
  const std::optional<PlaceCommand> v1 = placeAt(t, 0, 0);
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->characterId, 2);
  EXPECT_FLOAT_EQ(v1->colorTransform.add[1], 50.0f);
  const std::optional<PlaceCommand> v3 =
      placeAt(t, 0, 1);  // after a filter list: blend mode and visibility
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3->characterId, 7);
  EXPECT_EQ(v3->matrix.ty, 600);
  EXPECT_EQ(v3->blendMode, 3);
  EXPECT_FALSE(v3->visible);
  ASSERT_EQ(t.sounds.size(), 1u);
  EXPECT_EQ(t.sounds[0].className, "beep");
  EXPECT_EQ(t.sounds[0].soundId, 8);  // resolved through ExportAssets
  EXPECT_TRUE(t.hasStreamHead);
  EXPECT_EQ(t.streamHead.rate, 11025u);
  EXPECT_EQ(t.streamHead.samplesPerBlock, 100);
  // Of Add, Push, GetVariable and Play only Play is kept.
  ASSERT_EQ(t.actions.at(0).size(), 1u);
  EXPECT_EQ(t.actions[0][0].op, ActionRecord::Op::Play);
  EXPECT_EQ(t.removes.at(0).depth, 1);
}

TEST(MovieParser, TagStreamEdgeCases) {
  // Long tag headers, unknown tags skipped by length, End missing at the end of the file.
  std::vector<uint8_t> unknown(100, 0xAB);
  // The label follows the first ShowFrame, so it belongs to frame 1. If the 100 bytes of the
  // unknown tag were not stepped over exactly, the label after it would be lost.
  auto movie = parse(fwsMovie(
      concat({tag(1, {}, /*forceLong=*/true), tag(200, unknown), tag(43, {'a', 0}), tag(1, {})}),
      2));
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->root.frameCount(), 2u);
  // Unknown codes are still counted, though nothing is built from them.
  EXPECT_EQ(movie->tagCounts[200], 1u);
  uint32_t frame = 0;
  EXPECT_TRUE(movie->root.findLabel("A", frame));
  EXPECT_EQ(frame, 1u);

  // Tags after the last ShowFrame make a frame only when the header counts it.
  auto place = tag(28, {1, 0});  // RemoveObject2 depth 1
  // One ShowFrame closes frame 0 and the removal comes after it. The header promises two frames,
  // so the leftover command becomes frame 1; the same tags with a header count of 1 lose it.
  auto counted = parse(fwsMovie(concat({tag(1, {}), place, tag(0, {})}), 2));
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->root.frameCount(), 2u);
  auto dropped = parse(fwsMovie(concat({tag(1, {}), place, tag(0, {})}), 1));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->root.frameCount(), 1u);

  // An empty movie still has one frame to stand on.
  auto empty = parse(fwsMovie({}, 0));
  ASSERT_TRUE(empty);
  // The header says zero frames and there are no tags, yet the count is 1, so code can address
  // frame 0 without a special case.
  EXPECT_EQ(empty->root.frameCount(), 1u);
}

// One broken file with the message it must produce. Only a fragment is compared, so the wording
// around it and any numbers in it may change.
struct BadCase {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* expectedError;  // a fragment of the message
};

// Each entry fails at a different stage, from the fixed header through decompression to the tag
// stream. The fragment ties a rejection to its stage, so a file refused for another reason fails
// the test.
std::vector<BadCase> badCases() {
  std::vector<BadCase> cases;
  cases.push_back({"empty", {}, "shorter than its 8-byte header"});
  cases.push_back(
      {"bad signature", {'G', 'W', 'S', 10, 30, 0, 0, 0, 0, 0, 0, 0, 0}, "bad signature"});
  cases.push_back(
      {"length below header", {'F', 'W', 'S', 10, 9, 0, 0, 0, 0, 0, 0, 0, 0}, "too small"});
  // The length reads 0x7F000000, about 2 GB, and only the two zlib header bytes follow. The
  // expected message shows that the length is judged before it can lead to a huge allocation or a
  // zlib error.
  cases.push_back(
      {"huge length", {'C', 'W', 'S', 10, 0, 0, 0, 0x7F, 0x78, 0x9C}, "exceeds the limit"});
  // Bytes 4 to 7 hold the length in little-endian order, so raising byte 4 claims ten bytes more
  // than the file has.
  auto lying = fwsMovie({tag(1, {})});
  lying[4] = static_cast<uint8_t>(lying[4] + 10);
  cases.push_back({"FWS length beyond file", lying, "truncated"});
  // The first two bytes read as 0x00BF: code 2 in the upper ten bits and 63 in the lower six,
  // which announces a 32-bit length. That length is 0xFFFF, or 65535, with no data behind it.
  cases.push_back(
      {"tag longer than file", fwsMovie({0xBF, 0x00, 0xFF, 0xFF, 0x00, 0x00}), "exceeds the"});
  // 78 9C is a valid zlib header, so the failure comes from the deflate data: the low bits of 0xFF
  // select block type 3, which is reserved.
  std::vector<uint8_t> badZlib = {'C', 'W',  'S',  10,   40,   0,    0,
                                  0,   0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
  cases.push_back({"corrupt zlib", badZlib, "zlib"});
  // After the length of 40 comes the ZWS field for the compressed size, 5, then the five LZMA
  // property bytes. The first one must be below 225 (9 x 5 x 5), so 0xFF cannot be decoded into
  // settings.
  std::vector<uint8_t> badLzma = {'Z', 'W', 'S', 10,   40,   0,    0,    0,   5,
                                  0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  cases.push_back({"bad lzma properties", badLzma, "LZMA"});
  return cases;
}

TEST(MovieParser, RejectsBrokenFilesWithAReason) {
  for (const BadCase& c : badCases()) {
    std::string error;
    EXPECT_FALSE(parse(c.bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.expectedError), std::string::npos) << c.what << ": " << error;
  }
}

// Sums over all style groups and paths, so a glyph that has groups or paths but no outline still
// counts as 0.
size_t countGlyphEdges(const ShapeDef& glyph) {
  size_t n = 0;
  for (const StyleGroup& g : glyph.groups)
    for (const Path& p : g.paths) n += p.edges.size();
  return n;
}

// Choices Flash makes where the format leaves room, on hand-written tags (not our writer's).
TEST(MovieParser, KeepsWhatFlashKeeps) {
  // The first background colour wins; a later one changes nothing.
  auto colours = parse(fwsMovie(concat({tag(9, {1, 2, 3}), tag(9, {4, 5, 6}), tag(1, {})})));
  ASSERT_TRUE(colours);
  EXPECT_EQ(colours->background.r, 1);
  EXPECT_EQ(colours->background.b, 3);

  // PlaceObject3 with has-image and a character but no class-name flag carries no class name:
  // flags (character), flags2 (has image), depth 1, character 7.
  auto image = parse(fwsMovie(concat({tag(70, {0x02, 0x10, 1, 0, 7, 0}), tag(1, {})})));
  ASSERT_TRUE(image);
  // This check would catch a class name read by mistake: the bytes 7, 0 would pass for a
  // one-character string, no character id would be left, and the tag would be skipped.
  EXPECT_EQ(image->skippedTagCount, 0u);
  const std::optional<PlaceCommand> placed = placeAt(image->root, 0, 0);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->characterId, 7);
  EXPECT_EQ(placed->depth, 1);
  EXPECT_FALSE(placed->hasBlendMode);
  // With the blend-mode flag (flags2 0x02) the mode byte follows: 8 is add.
  auto added = parse(fwsMovie(concat({tag(70, {0x02, 0x02, 1, 0, 7, 0, 8}), tag(1, {})})));
  ASSERT_TRUE(added);
  const std::optional<PlaceCommand> blended = placeAt(added->root, 0, 0);
  ASSERT_TRUE(blended);
  EXPECT_TRUE(blended->hasBlendMode);
  EXPECT_EQ(blended->blendMode, 8);

  // DefineFont3 whose offset table lists glyph 0 after glyph 1: each glyph is read where its
  // offset points. Glyph 1 (offset 6) is empty; glyph 0 (offset 8) is one straight edge.
  const std::vector<uint8_t> font = {1,    0,    0,    0,    0,    2,    0,    8,
                                     0,    6,    0,    15,   0,    0x10, 0x00, 0x10,
                                     0x14, 0x82, 0x3C, 0xAA, 0x00, 0x00, 'A',  'B'};
  // Offsets count from the start of the offset table at byte 7: glyph 1 lies at 13, glyph 0 at 15
  // and the codes at 22. With the flags at 0, offsets take two bytes and codes one. Measuring a
  // glyph's length as the next offset minus its own would go negative here, 6 - 8.
  auto fonts = parse(fwsMovie(concat({tag(75, font), tag(1, {})})));
  ASSERT_TRUE(fonts);
  const FontDef* f = fonts->font(1);
  // On failure this prints why the font tag was skipped, since a malformed tag does not make parse
  // fail.
  ASSERT_TRUE(f) << (fonts->skippedTags.empty() ? "" : fonts->skippedTags[0]);
  ASSERT_EQ(f->glyphs.size(), 2u);
  EXPECT_EQ(countGlyphEdges(*f->glyphs[0]), 1u);
  EXPECT_EQ(countGlyphEdges(*f->glyphs[1]), 0u);
  EXPECT_EQ(f->codes, (std::vector<uint16_t>{'A', 'B'}));
}

TEST(MovieParser, PlaceObject3FilterListsAreRead) {
  // A blur (10 x 5 px, quality 3) and a drop shadow, then the blend-mode byte (add) after them.
  const std::vector<uint8_t> place = {
      0x02, 0x03, 1,    0,  7,   0,                 // character, filters + blend
      2,                                            // two filters
      1,    0,    0,    10, 0,   0, 0, 5, 0, 0x18,  // blur
      0,    0,    0,    0,  255,                    // drop shadow: black
      0,    0,    4,    0,  0,   0, 4, 0,           // blur 4 x 4
      0xDB, 0x0F, 0,    0,  0,   0, 8, 0,           // angle (0.0586 rad), 8 px
      0,    2,    0x21,                             // strength 2, composite, 1 pass
      8};
  // Filters carry no length, so each must be read to its exact size or the final 8 is not found as
  // the blend mode. Blur sizes are 16.16 fixed point (0, 0, 10, 0 is 10.0). The blur's 0x18 holds
  // the passes above three unused bits: 0x18 >> 3 = 3. The shadow's 0x21 is the composite flag
  // 0x20 plus one pass.
  auto movie = parse(fwsMovie(concat({tag(70, place), tag(1, {})})));
  ASSERT_TRUE(movie);
  const PlaceCommand p = movie->root.place(0);
  ASSERT_TRUE(p.hasFilters);
  ASSERT_EQ(p.filters.size(), 2u);
  EXPECT_EQ(p.filters[0].kind, Filter::Kind::Blur);
  EXPECT_FLOAT_EQ(p.filters[0].blurX, 10);
  EXPECT_FLOAT_EQ(p.filters[0].blurY, 5);
  EXPECT_EQ(p.filters[0].passes, 3);
  const Filter& shadow = p.filters[1];
  EXPECT_EQ(shadow.kind, Filter::Kind::DropShadow);
  EXPECT_EQ(shadow.color, (RGBA{0, 0, 0, 255}));
  EXPECT_FLOAT_EQ(shadow.blurX, 4);
  EXPECT_NEAR(shadow.angle, 0x0FDB / 65536.0, 1e-6);
  EXPECT_FLOAT_EQ(shadow.distance, 8);
  EXPECT_FLOAT_EQ(shadow.strength, 2);
  EXPECT_TRUE(shadow.compositeSource);
  EXPECT_FALSE(shadow.knockout);
  EXPECT_EQ(shadow.passes, 1);
  EXPECT_TRUE(p.hasBlendMode);
  EXPECT_EQ(p.blendMode, 8);

  // Flash's own movies: every placement of the drop-shadow sample has its filters.
  auto flash = swftest::readFile(GAME_SOURCE_DIR
                                 "/tests/swf/render/flash/filters-drop_shadow_angles/test.swf");
  auto fromFlash = parse(flash);
  ASSERT_TRUE(fromFlash);
  size_t shadows = 0;
  // Goes through the stored placements directly rather than by frame, so it covers the whole root
  // timeline but not placements inside sprites.
  for (uint32_t i = 0; i < fromFlash->root.places.size(); ++i)
    for (const Filter& f : fromFlash->root.place(i).filters)
      shadows += f.kind == Filter::Kind::DropShadow;
  EXPECT_GE(shadows, 5u);

  // cacheAsBitmap, visibility and the opaque background colour follow in that order.
  const std::vector<uint8_t> cached = {0x02, 0x04 | 0x20 | 0x40, 1, 0, 7, 0, 1, 1, 10, 20, 30, 255};
  auto withBackground = parse(fwsMovie(concat({tag(70, cached), tag(1, {})})));
  ASSERT_TRUE(withBackground);
  const PlaceCommand c = withBackground->root.place(0);
  EXPECT_TRUE(c.hasCacheAsBitmap);
  EXPECT_TRUE(c.cacheAsBitmap);
  EXPECT_TRUE(c.visible);
  ASSERT_TRUE(c.hasBackground);
  // The colour is the last field, so a cache or visibility byte left unread would shift a 1 into
  // its red.
  EXPECT_EQ(c.background, (RGBA{10, 20, 30, 255}));

  // Bevels store their highlight colour before the shadow's: in Flash's render of this movie the
  // magenta lies on the side the angle points to, the shadow side.
  auto bevels = parse(swftest::readFile(
      GAME_SOURCE_DIR "/tests/swf/render/flash/filters-any_blur_scales_with_screen/test.swf"));
  ASSERT_TRUE(bevels);
  // emplace ignores a kind that is already present, so the map holds the first filter of each kind
  // in placement order.
  std::map<Filter::Kind, Filter> byKind;
  for (uint32_t i = 0; i < bevels->root.places.size(); ++i)
    for (const Filter& f : bevels->root.place(i).filters) byKind.emplace(f.kind, f);
  ASSERT_EQ(byKind.count(Filter::Kind::Bevel), 1u);
  // operator[] would insert a default filter for an absent kind, so each kind's count is asserted
  // before it is read.
  const Filter& bevel = byKind[Filter::Kind::Bevel];
  EXPECT_EQ(bevel.highlight, (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(bevel.color, (RGBA{255, 0, 255, 255}));
  EXPECT_FLOAT_EQ(bevel.distance, 1);
  EXPECT_TRUE(bevel.inner);
  EXPECT_FALSE(bevel.onTop);
  EXPECT_EQ(bevel.passes, 1);
  ASSERT_EQ(byKind.count(Filter::Kind::GradientBevel), 1u);
  const Filter& gradient = byKind[Filter::Kind::GradientBevel];
  EXPECT_EQ(gradient.gradientRatios, (std::vector<uint8_t>{0, 128, 255}));
  ASSERT_EQ(gradient.gradientColors.size(), 3u);
  // Colours and ratios pair up by index: this entry belongs to ratio 128, the middle of the
  // gradient, where alpha 0 makes the magenta fully transparent.
  EXPECT_EQ(gradient.gradientColors[1], (RGBA{255, 0, 255, 0}));
  EXPECT_FLOAT_EQ(gradient.distance, 5);
  ASSERT_EQ(byKind.count(Filter::Kind::GradientGlow), 1u);
  EXPECT_EQ(byKind[Filter::Kind::GradientGlow].gradientColors.size(), 2u);
}

TEST(MovieParser, SkipsMalformedTagsAndKeepsTheRest) {
  // A PlaceObject2 cut short, a JPEG3 whose alpha offset runs past its tag and a shape with an
  // unknown fill type sit between good tags: each is left out with its reason, the rest stays.
  const std::vector<uint8_t> square = {2, 0, 0x00, 1, 0x00, 0xFF, 0, 0, 0, 0x10, 0x00};
  // The first tag ends right after its flags. The JPEG3 gives an alpha offset of 255 with three
  // bytes left. Shape 3 has an empty rectangle and one fill of type 0x77. Shape 2 and the
  // placement that uses it are complete and must survive between them.
  auto movie = parse(fwsMovie(concat(
      {tag(26, {0x02}), tag(35, {1, 0, 0xFF, 0, 0, 0, 1, 2, 3}), tag(32, {3, 0, 0x00, 1, 0x77}),
       tag(2, square), tag(26, {0x02, 1, 0, 2, 0}), tag(43, {'e', 'n', 'd', 0}), tag(1, {})})));
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->skippedTagCount, 3u);
  ASSERT_EQ(movie->skippedTags.size(), 3u);
  EXPECT_NE(movie->skippedTags[0].find("PlaceObject2 tag at offset"), std::string::npos)
      << movie->skippedTags[0];
  EXPECT_NE(movie->skippedTags[1].find("exceeds the tag"), std::string::npos)
      << movie->skippedTags[1];
  EXPECT_NE(movie->skippedTags[2].find("unknown fill style type"), std::string::npos)
      << movie->skippedTags[2];
  EXPECT_FALSE(movie->bitmap(1));
  EXPECT_FALSE(movie->shape(3));
  EXPECT_TRUE(movie->shape(2));
  // The cut placement must leave no command behind, so the good one is the first in the frame.
  const std::optional<PlaceCommand> placed = placeAt(movie->root, 0, 0);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->characterId, 2);
  uint32_t frame = 9;
  EXPECT_TRUE(movie->root.findLabel("end", frame));
  EXPECT_EQ(frame, 0u);

  // A file full of broken tags keeps their count but only the first few reasons.
  std::vector<uint8_t> many;
  // Each round appends one PlaceObject2 that ends after its flags byte, giving 50 tags that all
  // fail for the same reason.
  for (int i = 0; i < 50; ++i) many = concat({many, tag(26, {0x02})});
  auto flood = parse(fwsMovie(many));
  ASSERT_TRUE(flood);
  EXPECT_EQ(flood->skippedTagCount, 50u);
  // The exact cap is left open here. Code that needs the true number must use skippedTagCount, as
  // the list of reasons stops growing earlier.
  EXPECT_LT(flood->skippedTags.size(), 50u);
}

TEST(MovieParser, RejectsEveryTruncationOfGeneratedMovies) {
  for (const char* comp : {"fws", "cws", "zws"}) {
    for (const char* name : {"shapes", "sprites", "text", "sounds"}) {
      auto bytes = swftest::movieBytes(name, comp);
      ASSERT_FALSE(bytes.empty());
      // The uncut movie has to parse first, otherwise the failures below would say nothing about
      // the cut.
      ASSERT_TRUE(parse(bytes)) << name << "." << comp;
      // An LZMA stream may end without its end marker once every byte is out (writers differ
      // there), so the last few bytes of a ZWS movie are not movie data.
      size_t mustFailBelow = std::string(comp) == "zws" ? bytes.size() - 8 : bytes.size();
      // Tries each length from the empty file upwards. For fws and cws this goes as far as one
      // byte short of the whole.
      for (size_t len = 0; len < mustFailBelow; ++len) {
        // A copy of exactly len bytes makes the buffer end at the cut, so no later bytes of the
        // movie lie within it.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + len);
        std::string error;
        EXPECT_FALSE(parse(cut, &error)) << name << "." << comp << " cut at " << len;
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

TEST(MovieParser, SurvivesRandomBytesAndMutations) {
  // The fixed seed makes mt19937 give the same sequence on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(1234);
  auto base = swftest::movieBytes("sprites");
  ASSERT_FALSE(base.empty());
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bytes;
    if (i % 2 == 0) {
      bytes.resize(rng() % 300);
      for (auto& b : bytes) b = static_cast<uint8_t>(rng());
      // Half of the random inputs get a valid signature. Without it nearly all would stop at the
      // signature check and never reach the code behind it.
      if (bytes.size() >= 3 && i % 4 == 0) {
        bytes[0] = 'F';
        bytes[1] = 'W';
        bytes[2] = 'S';
      }
    } else {
      bytes = base;
      // Overwrites up to four distinct bytes at positions from 8 to the end. The signature,
      // version and length stay intact, so the damage lands in the frame header and the tags.
      for (int m = 0; m < 4; ++m)
        bytes[8 + rng() % (bytes.size() - 8)] = static_cast<uint8_t>(rng());
    }
    std::string error;
    auto movie = parse(bytes, &error);
    // Either outcome is fine, since a mutation may hit harmless data. What matters is that parsing
    // returns and that a refusal gives a reason.
    if (!movie) {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
