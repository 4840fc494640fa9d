// The glyph source: UTF-8 decoding against hand-written byte sequences, the font-file list's
// order, and per-character fallback and synthetic bold over the installed DejaVu and WenQuanYi
// fonts (the packages tools/setup installs).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/FontLookup.h"
#include "engine/graphics/GlyphSource.h"

namespace {

namespace gfx = engine::graphics;
using gfx::GlyphSource;

const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kLatinBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* kCjk = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Each malformed sequence gives one U+FFFD, and a byte that cannot continue it is decoded afresh:
// in E5 'a' 'b' both letters survive. A well-formed example is E5 8A A0: 0x5000 + 0x280 + 0x20 =
// 0x52A0. The rejected ones would come to 0x2F written too long, the surrogate 0xD800 and
// 0x110000.
TEST(GlyphSourceUtf8, DecodesWellFormedTextAndReplacesEachBadSequence) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\x80b" would
  // be read as one escape, not as 0x80 and 'b'.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<char32_t> expected;
  } cases[] = {
      {"ascii", "ab", {'a', 'b'}},
      {"two three four bytes", "\xC3\xA9\xE5\x8A\xA0\xF0\x9F\x98\x80", {0xE9, 0x52A0, 0x1F600}},
      {"stray continuation",
       "a\x80"
       "b",
       {'a', 0xFFFD, 'b'}},
      {"invalid lead",
       "\xFF"
       "a",
       {0xFFFD, 'a'}},
      {"truncated at the end", "ab\xE5\x8A", {'a', 'b', 0xFFFD}},
      {"lead then ascii",
       "\xE5"
       "ab",
       {0xFFFD, 'a', 'b'}},
      {"overlong slash", "\xC0\xAF", {0xFFFD}},
      {"overlong three bytes", "\xE0\x80\xAF", {0xFFFD}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD}},
      {"embedded NUL", std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  // Shared by all cases, so decodeUtf8 must replace the old contents; appending would fail from
  // the second case on.
  std::vector<char32_t> out;
  for (const auto& c : cases) {
    GlyphSource::decodeUtf8(c.bytes, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Family names match without regard to case, so "Sans" and "sans" form one family with two
// weights. The other weight of the family still comes before any other family, and the rest follow
// in list order.
TEST(FontFileListTest, NamesTheFamilyInTheAskedWeightFirstThenEveryOtherFont) {
  gfx::FontFileList list({{"Sans", {"sans.ttf", 0, false}},
                          {"CJK", {"cjk.ttc", 1, false}},
                          {"sans", {"sans-bold.ttf", 0, true}},
                          {"Serif", {"serif.ttf", 0, false}}});
  auto paths = [&](const std::string& family, bool bold, size_t limit) {
    std::vector<std::string> out;
    for (const gfx::FontFace& f : list.candidates(family, bold, false, limit))
      out.push_back(f.path);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(paths("SANS", true, 10), (V{"sans-bold.ttf", "sans.ttf", "cjk.ttc", "serif.ttf"}));
  EXPECT_EQ(paths("Sans", false, 10), (V{"sans.ttf", "sans-bold.ttf", "cjk.ttc", "serif.ttf"}));
  // No family matches, so the list order stands, and the limit of 2 cuts it after cjk.ttc.
  EXPECT_EQ(paths("Unknown", false, 2), (V{"sans.ttf", "cjk.ttc"}));
  EXPECT_EQ(list.candidates("CJK", false, false, 10).front().index, 1);
}

// None of the requested families is in the lookup, yet each new name takes an id of its own,
// counted from 0, until kMaxFonts are in use. The 50 requests after that share one id and one log
// line.
TEST(GlyphSourceBudget, FontNamesPastTheBudgetGetTheDefaultFontWithOneLogLine) {
  GlyphSource& source = GlyphSource::instance();
  source.setFontLookup(std::make_unique<gfx::FontFileList>(
      std::vector<gfx::FontFileList::Entry>{{"Only", {"only.ttf", 0, false}}}));
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  std::vector<gfx::FontId> ids;
  for (size_t i = 0; i < GlyphSource::kMaxFonts + 50; ++i)
    ids.push_back(source.findFont("family " + std::to_string(i), false, false));
  engine::setLogSink(old);
  for (size_t i = 0; i < GlyphSource::kMaxFonts; ++i) EXPECT_EQ(ids[i], gfx::FontId(i));
  const gfx::FontId fallback = ids[GlyphSource::kMaxFonts];
  EXPECT_NE(fallback, gfx::kNoFont);
  for (size_t i = GlyphSource::kMaxFonts; i < ids.size(); ++i) EXPECT_EQ(ids[i], fallback);
  EXPECT_EQ(source.findFont("family 3", false, false), ids[3]);  // known ones stay as they were
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("more than 256"), std::string::npos);
  // The source is a singleton, so a lookup left here would be seen by the tests that follow.
  source.setFontLookup(nullptr);
}

class GlyphSourceFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip keeps the test body from running, but TearDown still runs afterwards.
    if (!exists(kLatin) || !exists(kLatinBold) || !exists(kCjk))
      GTEST_SKIP() << "the DejaVu and WenQuanYi fonts are not installed";
    // A phone-style list: a Latin family (regular and bold) and a CJK font without a bold face.
    GlyphSource::instance().setFontLookup(std::make_unique<gfx::FontFileList>(
        std::vector<gfx::FontFileList::Entry>{{"Latin", {kLatin, 0, false}},
                                              {"Latin", {kLatinBold, 0, true}},
                                              {"CJK", {kCjk, 0, false}}}));
  }
  void TearDown() override { GlyphSource::instance().setFontLookup(nullptr); }

  // Counts the pixels with coverage above 127, about half or more, so that faint antialiased edges
  // do not blur the comparison of weights.
  static int ink(const gfx::RasterGlyph& g) {
    int n = 0;
    for (uint8_t c : g.coverage) n += c > 127;
    return n;
  }
};

TEST_F(GlyphSourceFonts, CharactersTheFontLacksComeFromTheFallbackAndBoldIsSynthesised) {
  GlyphSource& source = GlyphSource::instance();
  const gfx::FontId latin = source.findFont("Latin", false, false);
  const gfx::FontId latinBold = source.findFont("Latin", true, false);
  // The list has no bold CJK face, so this id stands for the regular file plus synthetic
  // thickening.
  const gfx::FontId cjkBold = source.findFont("CJK", true, false);
  ASSERT_NE(latin, gfx::kNoFont);
  EXPECT_EQ(source.findFont("Latin", false, false), latin);  // one resolution per request

  gfx::RasterGlyph a, han, hanBold, aBold;
  ASSERT_TRUE(source.rasterGlyph(latin, 'A', 24, &a));
  ASSERT_TRUE(source.rasterGlyph(latin, 0x52A0, 24, &han));  // 加: only the CJK font has it
  EXPECT_GT(ink(a), 20);
  EXPECT_GT(ink(han), 40);
  // The real bold face is used as it is; the CJK font has none, so its outline is thickened.
  ASSERT_TRUE(source.rasterGlyph(latinBold, 'A', 24, &aBold));
  ASSERT_TRUE(source.rasterGlyph(cjkBold, 0x52A0, 24, &hanBold));
  EXPECT_GT(ink(aBold), ink(a));
  // Both glyphs come from the same regular CJK file, `han` by fallback from the Latin font and
  // `hanBold` directly, so the extra ink and the wider advance can only come from the synthetic
  // bold.
  EXPECT_GT(ink(hanBold), ink(han));
  EXPECT_GT(hanBold.advance, han.advance);

  gfx::LineMetrics m;
  ASSERT_TRUE(source.lineMetrics(latin, 24, &m));
  EXPECT_GE(m.lineHeight, m.ascender + m.descender);
  EXPECT_GT(m.ascender, 12);
}

// Collects the outline's points to check where they lie.
class Extent : public gfx::OutlineVisitor {
 public:
  void moveTo(double x, double y) override {
    ++contours;
    add(x, y);
  }
  void lineTo(double x, double y) override { add(x, y); }
  // The control point counts towards the extent although the curve need not reach it, so the
  // bounds can be slightly larger than the drawn shape.
  void quadTo(double cx, double cy, double x, double y) override {
    add(cx, cy);
    add(x, y);
  }
  int contours = 0;
  // The bounds start inverted so that the first point replaces them; without any points they keep
  // these values.
  double minY = 1e9, maxY = -1e9, maxX = -1e9;

 private:
  void add(double x, double y) {
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    maxX = std::max(maxX, x);
  }
};

TEST_F(GlyphSourceFonts, OutlinesAreInA1024UnitEmWithYDownAndMissingCharactersDrawNothing) {
  GlyphSource& source = GlyphSource::instance();
  const gfx::FontId latin = source.findFont("Latin", false, false);
  Extent o;
  float advance = 0;
  gfx::OutlineBox box;
  ASSERT_TRUE(source.outlineGlyph(latin, 'o', o, &advance, &box));
  EXPECT_EQ(o.contours, 2);  // the ring and its hole
  // A lower-case letter sits above the baseline: y runs down, so it is negative, within an EM.
  EXPECT_LT(o.minY, -400);
  // A round letter may dip a little below the baseline, so its lowest point is only required to
  // lie within 40 units of y = 0, about 4% of the 1024-unit EM.
  EXPECT_GT(o.maxY, -40);
  EXPECT_LT(o.maxY, 40);
  EXPECT_GT(advance, 400);
  EXPECT_LT(advance, 1024);
  // The tolerance leaves room for a box that is not measured from the same points as the extent.
  EXPECT_NEAR(box.yMin, o.minY, 30);

  // One visitor serves both failing calls, so zero contours at the end shows that neither began to
  // draw before it returned false. The log is silenced around them and the previous sink put back.
  Extent none;
  engine::LogSink quiet = engine::silenceLog();
  EXPECT_FALSE(source.outlineGlyph(latin, 0xE000, none, &advance, &box));  // private use: no font
  EXPECT_FALSE(source.outlineGlyph(gfx::kNoFont, 'o', none, &advance, &box));
  engine::setLogSink(quiet);
  EXPECT_EQ(none.contours, 0);
}

}  // namespace
