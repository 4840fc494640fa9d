// Bindings of the drawn types: sprites from files, frames and texture rectangles, labels, colour
// layers, the sprite-frame cache and frame animation, with a headless GL view.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ScriptTestSupport.h"
#include "engine/render/GLView.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"

namespace {

// Checks the script side of sprites, frames, animations, labels and colour layers against real
// textures. SetUp makes sure a GL view exists, fills a folder for the case with a picture and a
// sheet description that cuts two frames from it, and hands the folder to Lua as the global dir.
// Cases create objects in script and read sizes, colours and types back through eval. The view is
// shared by the process, while TearDown destroys the two caches, so that no texture or frame
// passes from one case to the next.
class RenderBindingsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_NE(view(), nullptr) << logText();
    engine::Director::getInstance()->setFrameSize(640, 1110);
    // One folder per case: CTest runs the cases side by side.
    dir_ = std::string(GAME_BINARY_DIR) + "/script_render_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The old folder is removed first, so files from an earlier run cannot stand in for the ones
    // written here.
    ASSERT_EQ(std::system(("rm -rf " + dir_ + " && mkdir -p " + dir_).c_str()), 0);
    // A 128x96 picture cut into two 64x48 frames.
    ASSERT_EQ(std::system(("cp " + std::string(GAME_FIXTURE_DIR) + "/render/color_layer.png " +
                           dir_ + "/sheet.png")
                              .c_str()),
              0);
    // The temporary stream closes with this statement, so the sheet is complete before a case
    // loads it. Frame b.png starts at x 64, right where the 64 wide a.png ends.
    std::ofstream(dir_ + "/sheet.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>frames</key><dict>
    <key>a.png</key><dict><key>frame</key><string>{{0,0},{64,48}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{64,48}</string></dict>
    <key>b.png</key><dict><key>frame</key><string>{{64,0},{64,48}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{64,48}</string></dict>
  </dict>
  <key>metadata</key><dict><key>format</key><integer>2</integer>
    <key>textureFileName</key><string>sheet.png</string><key>size</key><string>{128,96}</string></dict>
</dict></plist>
)";
    engine_->setGlobalString("dir", dir_);
  }
  void TearDown() override {
    // The frame cache goes first, as its frames refer to textures. Both go before the base fixture
    // is taken down.
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    ScriptTest::TearDown();
  }
  // One view for the process, never closed: closing unloads Mesa's driver, whose blocks then
  // look leaked to LeakSanitizer.
  static engine::GLView* view() {
    // release() gives up ownership on purpose: the static pointer is set up on first use and
    // nothing deletes the view.
    static engine::GLView* shared = engine::GLView::create().release();
    return shared;
  }
  std::string dir_;
};

TEST_F(RenderBindingsTest, SpritesFromFilesAndTextureRectangles) {
  run("s = Sprite:create(dir .. '/sheet.png')");
  EXPECT_EQ(eval("tolua.type(s)"), "Sprite");
  EXPECT_EQ(eval("s:getContentSize().width .. 'x' .. s:getContentSize().height"), "128x96");
  EXPECT_EQ(eval("s:getTexture():getPixelsWide()"), "128");
  // Choosing a part of the texture also resizes the sprite, to 20x30. The right edge of the
  // rectangle is 10 + 20 = 30.
  run("s:setTextureRect(Rect:new(10, 10, 20, 30))");
  EXPECT_EQ(eval("s:getContentSize().width .. 'x' .. s:getContentSize().height"), "20x30");
  EXPECT_EQ(eval("s:getTextureRect():getMaxX()"), "30");
  // Node functions through the base, sprite ones on top.
  run("s:setPosition(5, 6) s:setFlipX(true) s:setColor(Color3B:new(10, 20, 300))");
  // The blue value 300 was given above and is held at 255, the top of a colour byte.
  EXPECT_EQ(eval("s:getPositionX() .. tostring(s:isFlipX()) .. s:getColor().b"), "5true255");
  // A file that cannot be loaded gives nil to the script and not an error.
  EXPECT_EQ(eval("Sprite:create(dir .. '/missing.png')"), "nil");
  EXPECT_EQ(eval("tolua.type(Sprite:create())"), "Sprite");
  run("t = TextureCache:getInstance():addImage(dir .. '/sheet.png') s2 = "
      "Sprite:createWithTexture(t, Rect:new(0, 0, 8, 8))");
  EXPECT_EQ(eval("s2:getContentSize().width"), "8");
  // addImage and the sprite lead to the same cached texture, and it reaches Lua as the same
  // userdata.
  EXPECT_EQ(eval("rawequal(t, s:getTexture())"), "true");
}

TEST_F(RenderBindingsTest, SpriteFramesFromASheetAndAnimation) {
  run("cache = SpriteFrameCache:getInstance() added = cache:addSpriteFramesWithFile(dir .. "
      "'/sheet.plist')");
  // The call returns the number of frames added, here the two listed in the sheet.
  EXPECT_EQ(eval("added"), "2");
  EXPECT_EQ(eval("cache:hasSpriteFrame('b.png')"), "true");
  EXPECT_EQ(eval("cache:getSpriteFrameByName('nope.png')"), "nil");
  run("s = Sprite:createWithSpriteFrameName('a.png')");
  EXPECT_EQ(eval("s:getContentSize().width"), "64");
  EXPECT_EQ(eval("Sprite:createWithSpriteFrameName('nope.png')"), "nil");
  run(R"(
    scene = Scene:create() Director:getInstance():runWithScene(scene) scene:addChild(s)
    anim = Animation:createWithFrameNames({'a.png', 'b.png'}, 0.5)
    s:runAction(RepeatForever:create(Animate:create(anim)))
  )");
  // Two frames of 0.5 s each make a duration of 1 s.
  EXPECT_EQ(eval("anim:getFrameCount() .. ',' .. anim:getDuration()"), "2,1");
  auto* director = engine::Director::getInstance();
  // Six steps of 0.1 s reach 0.6 s, past the change to b.png at 0.5 s and well before the repeat
  // at 1 s, so rounding cannot alter the result.
  for (int i = 0; i < 6; ++i) director->mainLoop(0.1f);
  EXPECT_EQ(eval("s:isFrameDisplayed(cache:getSpriteFrameByName('b.png'))"), "true");
  run("frames = Animation:createWithSpriteFrames({cache:getSpriteFrameByName('b.png'), "
      "cache:getSpriteFrameByName('a.png')}, 0.25, 2)");
  // The last argument is the number of loops: 2 frames x 0.25 s x 2 loops = 1 s.
  EXPECT_EQ(eval("frames:getDuration()"), "1");
  // The entries of the table are type-checked too, so plain numbers are refused with the name of
  // the type that was expected.
  EXPECT_NE(
      errorOf("Animation:createWithSpriteFrames({1, 2}, 0.25)").find("'SpriteFrame' expected"),
      std::string::npos);
  // A frame removed from the cache dies with it; its reference fails cleanly.
  run("f = cache:getSpriteFrameByName('a.png') s:stopAllActions() "
      "s:setDisplayFrameWithName('b.png') cache:removeSpriteFrames()");
  director->mainLoop(0.1f);
  // The script variable f still exists, but its object is gone, so the wrapper receives a null
  // self and reports it as it does for nil.
  EXPECT_EQ(errorOf("f:getRect()"), "invalid 'self' in function 'getRect'");
}

TEST_F(RenderBindingsTest, LabelsAndColorLayers) {
  run("l = Label:create('加载中，请稍后！', 'Helvetica-Bold', 30)");
  // An ASSERT, because the lines below call functions on l and would fail with less helpful
  // messages if it were nil. The log is printed as the likely place for the cause.
  ASSERT_EQ(eval("tolua.type(l)"), "Label") << logText();
  // The text holds multi-byte characters and must come back from the label byte for byte.
  EXPECT_EQ(eval("l:getString()"), "加载中，请稍后！");
  EXPECT_EQ(eval("l:getContentSize().width > 0 and l:getFontSize() == 30"), "true");
  run("l:setString('ok')");
  EXPECT_EQ(eval("l:getString()"), "ok");
  // A font size of 0 cannot make a label, and the script gets nil.
  EXPECT_EQ(eval("Label:create('x', 'Helvetica', 0)"), "nil");

  run("c = ColorLayer:create(Color4B:new(255, 0, 0, 128), 100, 50)");
  EXPECT_EQ(eval("c:getContentSize().width .. 'x' .. c:getContentSize().height"), "100x50");
  // The four-part colour is split: red, green and blue are read through getColor, and the alpha of
  // 128 becomes the opacity.
  EXPECT_EQ(eval("c:getColor().r .. ',' .. c:getOpacity()"), "255,128");
  run("c:changeWidthAndHeight(10, 20)");
  EXPECT_EQ(eval("c:getContentSize().height"), "20");
  EXPECT_EQ(eval("tolua.type(ColorLayer:create())"), "ColorLayer");
}

}  // namespace
