// Movies made to exhaust the renderer: bitmaps past the texture memory limits and a static
// text of more glyphs than a frame may draw. Each ends in one logged error, and the rest of
// the frame is drawn.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "swf/parse/MovieDef.h"
#include "swf/parse/Text.h"
#include "swf/render/GlRenderer.h"

using namespace swftest;
using swf::render::GlRenderer;

namespace {

const Pixel kRed{255, 0, 0, 255};
const Pixel kWhite{255, 255, 255, 255};

// A 64x64 opaque green bitmap filling a square at (x, y), 16 KiB once decoded.
std::shared_ptr<ShapeDef> bitmapSquare(uint16_t id, Twips x, Twips y) {
  auto bitmap = losslessBitmap(64, 64, std::vector<uint32_t>(64 * 64, 0x00FF00FF));
  bitmap->id = id;
  FillStyle f;
  f.type = FillType::ClippedBitmap;
  f.bitmapId = id;
  f.bitmap = bitmap;
  f.matrix.a = f.matrix.d = 10;  // 64 bitmap pixels over 640 twips
  f.matrix.tx = Twips(x);
  f.matrix.ty = Twips(y);
  return rectShape(x, y, x + 640, y + 640, f);
}

size_t countLines(const std::string& all, const std::string& needle) {
  size_t n = 0;
  for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
  return n;
}

TEST(HostileRender, BitmapsPastTheTextureLimitsAreRefusedAndTheFrameGoesOn) {
  GlFrame frame;
  REQUIRE_GL(frame);
  GlRenderer renderer;
  constexpr size_t kBitmap = 64 * 64 * 4;
  renderer.setTextureLimits(2 * kBitmap + 100, 3 * kBitmap + 100);
  auto red = rectShape(3000, 3000, 3600, 3600, solid(255, 0, 0));
  // Two movies of three bitmaps each, then a solid square.
  MovieDef first, second;
  std::vector<std::shared_ptr<ShapeDef>> firstShapes, secondShapes;
  for (uint16_t i = 0; i < 3; ++i) {
    firstShapes.push_back(bitmapSquare(uint16_t(10 + i), Twips(200 + 800 * i), 200));
    secondShapes.push_back(bitmapSquare(uint16_t(20 + i), Twips(200 + 800 * i), 1200));
  }
  LogCapture log;
  frame.clear();
  for (int round = 0; round < 2; ++round) {  // the second frame asks again: no new errors
    for (auto* movie : {&first, &second}) {
      DisplayParams params = frame.params();
      params.movie = movie;
      renderer.beginDisplay(params);
      for (const auto& s : movie == &first ? firstShapes : secondShapes)
        renderer.drawShape(*s, Matrix(), ColorTransform(), 0);
      renderer.drawShape(*red, Matrix(), ColorTransform(), 0);
      renderer.endDisplay();
    }
  }
  frame.read();
  const std::string all = log.all();
  // The first movie's third bitmap passes its own limit; the second movie's second passes the
  // total (first's two and second's first fill it), and so does its third.
  EXPECT_EQ(countLines(all, "this movie's texture memory limit"), 1u) << all;
  EXPECT_EQ(countLines(all, "the player's texture memory limit"), 1u) << all;
  EXPECT_EQ(renderer.stats().textureUploads, 3u);
  EXPECT_EQ(renderer.textureBytes(), 3 * kBitmap);
  // Uploaded bitmaps show, refused ones leave the background, the square after them is drawn.
  EXPECT_TRUE(near(frame.at(26, 26), Pixel{0, 255, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(66, 26), Pixel{0, 255, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(106, 26), kWhite, 0));
  EXPECT_TRUE(near(frame.at(26, 76), Pixel{0, 255, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(66, 76), kWhite, 0));
  EXPECT_TRUE(near(frame.at(165, 165), kRed, 0));
  // A definition that goes gives its bytes back.
  firstShapes.clear();
  EXPECT_EQ(renderer.textureBytes(), kBitmap);
}

TEST(HostileRender, AStaticTextOfTooManyGlyphsStopsAtTheLimitOnce) {
  GlFrame frame;
  REQUIRE_GL(frame);
  GlRenderer renderer;
  auto font = std::make_shared<FontDef>();
  font->id = 3;
  font->emSize = 1024;
  font->glyphs.push_back(rectShape(0, -512, 512, 0, solid(0, 0, 255)));
  TextDef text;
  text.id = 4;
  TextRecord row;
  row.font = font;
  row.fontId = font->id;
  row.color = RGBA{0, 0, 255, 255};
  row.height = 20;  // one-pixel glyphs, 3 twips apart: the text runs far off the frame
  row.y = 100;
  row.glyphs.assign(GlRenderer::kMaxGlyphsPerDisplay * 3, GlyphEntry{0, 3});
  text.records = {row};
  auto red = rectShape(3000, 3000, 3600, 3600, solid(255, 0, 0));
  LogCapture log;
  for (int i = 0; i < 2; ++i) {
    frame.clear();
    renderer.beginDisplay(frame.params());
    renderer.drawText(text, Matrix(), ColorTransform(), nullptr);
    renderer.drawShape(*red, Matrix(), ColorTransform(), 0);
    renderer.endDisplay();
  }
  frame.read();
  EXPECT_EQ(countLines(log.all(), "glyphs drawn in one movie's frame"), 1u) << log.all();
  EXPECT_LE(renderer.stats().frameShapes + renderer.stats().frameCulled,
            GlRenderer::kMaxGlyphsPerDisplay + 1);
  EXPECT_TRUE(near(frame.at(165, 165), kRed, 0));
  EXPECT_EQ(frame.at(0, 4).b, 255) << "the first glyphs are drawn";
  EXPECT_EQ(renderer.stats().textMeshBuilds, 1u) << "the second frame draws the kept glyphs";
}

}  // namespace
