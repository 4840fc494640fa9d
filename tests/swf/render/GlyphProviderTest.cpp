// Device-font text: outlines from the system's fonts through the FreeType glyph provider.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "swf/render/FreeTypeGlyphProvider.h"

using namespace swftest;

namespace {

std::shared_ptr<FontDef> deviceFont(const std::string& name, std::vector<uint16_t> codes) {
  auto f = std::make_shared<FontDef>();
  f->id = 2;
  f->name = name;
  f->codes = std::move(codes);
  return f;
}

TEST(FreeTypeGlyphProvider, GivesOutlinesInTheEmSquareWithAdvances) {
  swf::render::FreeTypeGlyphProvider provider;
  auto font = deviceFont("Helvetica-Bold", {});
  ShapeDef o;
  float advance = 0;
  ASSERT_TRUE(provider.glyph(*font, 'O', o, advance));
  ASSERT_EQ(o.groups.size(), 1u);
  EXPECT_EQ(o.groups[0].paths.size(), 2u);  // outer ring and hole
  EXPECT_TRUE(o.usesFillWindingRule);
  EXPECT_GT(advance, 300);
  EXPECT_LT(advance, 1024);
  // Above the baseline means negative y (y grows downwards); capitals reach about 0.7 em.
  EXPECT_LT(o.bounds.yMin, -600);
  EXPECT_GE(o.bounds.yMax, -30);

  ShapeDef zhong;
  ASSERT_TRUE(provider.glyph(*deviceFont("Helvetica", {}), 0x4E2D, zhong, advance));  // 中
  EXPECT_FALSE(zhong.groups[0].paths.empty());
  ShapeDef none;
  EXPECT_FALSE(provider.glyph(*font, 0, none, advance));
}

TEST(FreeTypeGlyphProvider, DeviceTextIsDrawnWithHolesKept) {
  GlFrame frame;
  REQUIRE_GL(frame);
  swf::render::FreeTypeGlyphProvider provider;
  swf::render::GlRenderer renderer;
  auto font = deviceFont("Sans", {'O', 0x4E2D});
  TextDef text;
  TextRecord rec;
  rec.font = font;
  rec.color = RGBA{0, 0, 0, 255};
  rec.x = 200;
  rec.y = 3000;
  rec.height = 2400;  // 120 px em
  rec.glyphs = {{0, 1800}, {1, 2400}};
  text.records = {rec};

  for (int pass = 0; pass < 2; ++pass) {
    frame.clear();
    renderer.beginDisplay(frame.params());
    renderer.drawText(text, Matrix(), ColorTransform(), pass == 0 ? nullptr : &provider);
    renderer.endDisplay();
    frame.read();
    int dark = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) dark += frame.at(x, y).r < 128;
    if (pass == 0) {
      EXPECT_EQ(dark, 0);  // no provider: device text is not drawn
      continue;
    }
    EXPECT_GT(dark, 1500);
    // The O spans about x 10..85 px and y 65..150 px; its counter stays clear.
    int ringLeft = 0;
    for (int x = 10; x < 30; ++x) ringLeft += frame.at(x, 108).r < 128;
    EXPECT_GT(ringLeft, 3);
    EXPECT_TRUE(near(frame.at(47, 108), Pixel{255, 255, 255, 255}, 0));
    // Nothing above the em box.
    for (int x = 0; x < 200; x += 5)
      EXPECT_TRUE(near(frame.at(x, 5), Pixel{255, 255, 255, 255}, 0));
  }
  // The outlines are asked for once each and then drawn from the cache.
  const uint64_t before = renderer.stats().tessellations;
  renderer.beginDisplay(frame.params());
  renderer.drawText(text, Matrix(), ColorTransform(), &provider);
  renderer.endDisplay();
  EXPECT_EQ(renderer.stats().tessellations, before);
}

}  // namespace
