// Texture cache keys and sprite-sheet formats (numbers, rect strings, rotation, format-3 keys
// and aliases), on a headless GL view, plus the design resolution mapped into the frame.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Sprite.h"
#include "tests/support/render/RenderTestSupport.h"

using engine::Rect;
using engine::SpriteFrameCache;
using engine::TextureCache;

namespace {

// The tests reach the shared caches through getInstance, and their exact counts rely on each test
// starting with empty ones.
class CachesTest : public render_test::GLSceneTest {};

// The count tells the story: one file under two spellings and one keyed image make 2, refused
// calls leave it at 2, the sweep takes it to 1 and removing the last key to 0.
TEST_F(CachesTest, OneTexturePerKeyAndPathsAreResolved) {
  const std::string dir = render_test::scratchDir("cache_keys");
  auto image = render_test::makeImage(4, 4, [](int, int) {
    return render_test::Rgba{1, 2, 3, 255};
  });
  ASSERT_TRUE(image->saveToPNG(dir + "/a.png"));
  engine::FileUtils::getInstance()->addSearchPath(dir);
  TextureCache* cache = TextureCache::getInstance();
  // The bare name is found through the search path just added, so it leads to the same file as the
  // absolute path and shares its cache entry.
  engine::Texture2D* byName = cache->addImage("a.png");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(cache->addImage(dir + "/a.png"), byName);  // same file, same texture
  EXPECT_EQ(cache->textureForKey("a.png"), byName);
  EXPECT_EQ(byName->getPixelsWide(), 4);

  // An image under a key: the first one stays filed under it.
  engine::Texture2D* keyed = cache->addImage(image.get(), "remote/key");
  ASSERT_NE(keyed, nullptr);
  auto other = render_test::makeImage(8, 8, [](int, int) { return render_test::Rgba{}; });
  EXPECT_EQ(cache->addImage(other.get(), "remote/key"), keyed);
  EXPECT_EQ(cache->count(), 2u);

  // The log is silenced just around the refused calls and the old sink put back afterwards. The
  // count that follows shows that no failed call left an entry behind.
  engine::LogSink old = engine::silenceLog();
  EXPECT_EQ(cache->addImage(nullptr, "null/key"), nullptr);
  EXPECT_EQ(cache->addImage(image.get(), ""), nullptr);
  EXPECT_EQ(cache->addImage("missing.png"), nullptr);
  engine::setLogSink(old);
  EXPECT_EQ(cache->count(), 2u);

  // Only textures nobody else holds go.
  keyed->retain();
  // The test's extra reference lets keyed survive the sweep, while the a.png texture is held by
  // the cache alone and goes. byName must not be used after this point.
  cache->removeUnusedTextures();
  EXPECT_EQ(cache->count(), 1u);
  EXPECT_EQ(cache->textureForKey("remote/key"), keyed);
  // Giving up the test's reference leaves the cache as the holder, so removing the key is what
  // empties it.
  keyed->release();
  cache->removeTextureForKey("remote/key");
  EXPECT_EQ(cache->count(), 0u);
}

// A 32x32 sheet and one frame entry in each plist format, each showing the same 8x4 rectangle
// at (8, 16) (format 2 and 3 entries store it turned).
struct SheetCase {
  const char* name;
  int format;
  const char* frame;  // the frame's dictionary body
  bool rotated;
  // The rectangle as the plist writes it, also for the turned row: its size stays {8,4} and is not
  // swapped to {4,8}.
  Rect rect;
  engine::Point offset;
  engine::Size original;
};

// Format 0 gives each number a key of its own, 1 and 2 use brace strings, with 2 adding the
// rotated flag, and 3 has different key names and aliases. A row holds just the body of one frame;
// the test wraps it in the rest of the plist.
const SheetCase kSheets[] = {
    {"numbers",
     0,
     "<key>x</key><integer>8</integer><key>y</key><integer>16</integer>"
     "<key>width</key><integer>8</integer><key>height</key><integer>4</integer>"
     "<key>offsetX</key><real>1</real><key>offsetY</key><real>-1</real>"
     "<key>originalWidth</key><integer>10</integer><key>originalHeight</key><integer>6</integer>",
     false,
     Rect(8, 16, 8, 4),
     {1, -1},
     {10, 6}},
    {"rect strings",
     1,
     "<key>frame</key><string>{{8,16},{8,4}}</string><key>offset</key><string>{1,-1}</string>"
     "<key>sourceSize</key><string>{10,6}</string>",
     false,
     Rect(8, 16, 8, 4),
     {1, -1},
     {10, 6}},
    {"rotated",
     2,
     "<key>frame</key><string>{{8,16},{8,4}}</string><key>offset</key><string>{0,0}</string>"
     "<key>rotated</key><true/><key>sourceSize</key><string>{8,4}</string>",
     true,
     Rect(8, 16, 8, 4),
     {0, 0},
     {8, 4}},
    {"format 3",
     3,
     "<key>textureRect</key><string>{{8,16},{8,4}}</string>"
     "<key>spriteOffset</key><string>{2,3}</string>"
     "<key>spriteSourceSize</key><string>{12,10}</string>"
     "<key>textureRotated</key><false/>"
     "<key>aliases</key><array><string>alias.png</string></array>",
     false,
     Rect(8, 16, 8, 4),
     {2, 3},
     {12, 10}},
};

TEST_F(CachesTest, SheetFormatsGiveTheSameFrameGeometry) {
  auto image = render_test::makeImage(32, 32, [](int, int) { return render_test::Rgba{}; });
  // One texture serves all the rows and is passed in directly, so the plists need not name an
  // image. The rectangle fits it either way: upright it ends at x 16, y 20, and turned, as 4x8, at
  // x 12, y 24.
  engine::Texture2D* texture = TextureCache::getInstance()->addImage(image.get(), "sheet32");
  for (const SheetCase& c : kSheets) {
    // Each row defines f.png, so the frame of the row before has to go first, or the lookup below
    // could return it in place of the new one.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    const std::string plist =
        std::string("<plist><dict><key>frames</key><dict><key>f.png</key><dict>") + c.frame +
        "</dict></dict><key>metadata</key><dict><key>format</key>"
        "<integer>" +
        std::to_string(c.format) + "</integer></dict></dict></plist>";
    // The expected result is 1 for the format 3 row as well, so an alias does not count as a
    // frame.
    ASSERT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithData(plist.data(), plist.size(),
                                                                       "", texture, c.name),
              1)
        << c.name;
    engine::SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName("f.png");
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->getTexture(), texture);
    EXPECT_EQ(f->isRotated(), c.rotated) << c.name;
    EXPECT_EQ(f->getRect(), c.rect) << c.name;
    EXPECT_EQ(f->getOffset(), c.offset) << c.name;
    EXPECT_EQ(f->getOriginalSize(), c.original) << c.name;
    // A sprite of the frame takes the untrimmed size.
    engine::Sprite* s = engine::Sprite::createWithSpriteFrame(f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), c.original) << c.name;
    EXPECT_TRUE(s->isFrameDisplayed(f));
  }
  // The loop clears the frames at the start of a pass and not after the last one, so alias.png is
  // still present here. The format 3 row therefore has to stay last in kSheets.
  EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("alias.png"), nullptr);
}

// A result of 0 covers both a document that is refused as a whole and one with no usable frame,
// like the sheet whose frame d asks for 40 rows of a 16-pixel texture. The cache is not cleared
// between cases, so the final count shows that none of them left a frame behind unreported.
TEST_F(CachesTest, SheetsThatAreNotSheetsAddNothing) {
  auto image = render_test::makeImage(16, 16, [](int, int) { return render_test::Rgba{}; });
  engine::Texture2D* texture = TextureCache::getInstance()->addImage(image.get(), "sheet16");
  const std::string cases[] = {
      "<plist><array/></plist>",
      "<plist><dict><key>frames</key><string>x</string></dict></plist>",
      "<plist><dict><key>frames</key><dict/><key>metadata</key><dict><key>format</key>"
      "<integer>9</integer></dict></dict></plist>",
      // Bad rectangles: text, negative size, NaN, outside the texture.
      "<plist><dict><key>frames</key><dict><key>a</key><dict><key>frame</key><string>{{a,b},{c,d}}"
      "</string></dict><key>b</key><dict><key>frame</key><string>{{0,0},{-4,4}}</string></dict>"
      "<key>c</key><dict><key>frame</key><string>{{nan,0},{4,4}}</string></dict>"
      "<key>d</key><dict><key>frame</key><string>{{0,0},{4,40}}</string></dict>"
      "</dict><key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict></plist>",
      "not xml at all",
  };
  engine::LogSink old = engine::silenceLog();
  for (const std::string& text : cases)
    EXPECT_EQ(SpriteFrameCache::getInstance()->addSpriteFramesWithData(text.data(), text.size(), "",
                                                                       texture, "case"),
              0)
        << text;
  engine::setLogSink(old);
  EXPECT_EQ(SpriteFrameCache::getInstance()->count(), 0u);
}

TEST_F(CachesTest, DesignResolutionIsScaledIntoTheFrame) {
  // Frame 128x96, design 64x48 shown whole: everything doubles.
  director()->setDesignResolutionSize(64, 48, engine::ResolutionPolicy::SHOW_ALL);
  engine::Scene* scene = runScene();
  // At scale 2 the 16x12 layer covers 32x24 pixels, so the probe at 30,22 lies just inside it and
  // the one at 34,26 just outside. Unscaled, the layer would end at 16,12 and the first of these
  // two would be black.
  engine::ColorLayer* corner = engine::ColorLayer::create(engine::Color4B(0, 255, 0, 255), 16, 12);
  scene->addChild(corner);
  auto out = shot();
  EXPECT_PIXEL(*out, 2, 2, (render_test::Rgba{0, 255, 0, 255}));
  EXPECT_PIXEL(*out, 30, 22, (render_test::Rgba{0, 255, 0, 255}));
  EXPECT_PIXEL(*out, 34, 26, (render_test::Rgba{0, 0, 0, 255}));
}

}  // namespace
