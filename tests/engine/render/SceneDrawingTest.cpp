// Scenes drawn through the headless GL view and read back: colour layers, sprites (transforms,
// flips, tiling, sheet frames), frame animation, labels and fades, as pixel probes and golden
// images.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/actions/Animate.h"
#include "engine/actions/IntervalActions.h"
#include "engine/actions/Sequence.h"
#include "engine/base/Log.h"
#include "engine/graphics/GpuState.h"
#include "engine/render/MatrixStack.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "tests/support/render/RenderTestSupport.h"

using engine::Color3B;
using engine::Color4B;
using engine::ColorLayer;
using engine::Label;
using engine::Point;
using engine::Rect;
using engine::Sprite;
using engine::Texture2D;
using render_test::Rgba;

namespace {

// Besides being a picture colour, kBlack is what probes expect where nothing was drawn, alpha
// included.
const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kWhite{255, 255, 255, 255};

// A 16x16 picture: left half red, right half green, with the top row blue (so flips and
// rotations show).
std::unique_ptr<engine::Image> markerImage() {
  // Row 0 is the top of the picture, while the probes count from the bottom of the window. An
  // unflipped sprite therefore shows its blue rows at its highest y.
  return render_test::makeImage(16, 16, [](int x, int y) {
    if (y < 4) return kBlue;
    return x < 8 ? kRed : kGreen;
  });
}

// Each picture needs a key of its own within a test: under a key already in use the cache returns
// the earlier texture and ignores the new image.
Texture2D* addTexture(const engine::Image& image, const std::string& key) {
  return engine::TextureCache::getInstance()->addImage(&image, key);
}

// Node positions and probes both count from the bottom left of a 128x96 window, so the two can be
// compared without conversion.
class SceneDrawing : public render_test::GLSceneTest {};

TEST_F(SceneDrawing, ColorLayerFillsTheWindowAndBlendsByItsOpacity) {
  engine::Scene* scene = runScene();
  scene->addChild(ColorLayer::create(Color4B(255, 0, 0, 255)));
  // A layer is placed by its lower left corner, unlike the centred sprites below. This one covers
  // x 32..95 and y 24..71, so the probe at 31,40 is the last column outside it.
  ColorLayer* half = ColorLayer::create(Color4B(0, 0, 255, 128), 64, 48);
  half->setPosition(32, 24);
  scene->addChild(half);
  auto image = shot();
  EXPECT_PIXEL(*image, 1, 1, kRed);
  EXPECT_PIXEL(*image, 126, 94, kRed);
  // Half blue over red: (127, 0, 128) within rounding.
  EXPECT_PIXEL(*image, 60, 40, (Rgba{127, 0, 128, 255}));
  EXPECT_PIXEL(*image, 31, 40, kRed);
  EXPECT_TRUE(render_test::matchesGolden(*image, "color_layer"));
}

TEST_F(SceneDrawing, SpriteAtPositionWithRotationAndNegativeScale) {
  auto image = markerImage();
  Texture2D* texture = addTexture(*image, "marker");
  ASSERT_NE(texture, nullptr);
  // Nearest sampling keeps the borders between the colours sharp, so a probe a pixel or two from a
  // border still reads a pure colour.
  texture->setAliasTexParameters();
  engine::Scene* scene = runScene();

  Sprite* plain = Sprite::createWithTexture(texture);
  plain->setPosition(20, 70);  // covers x 12..27, y 62..77
  Sprite* flipped = Sprite::createWithTexture(texture);
  flipped->setPosition(60, 70);
  // The mirroring is about the anchor in the middle, so the sprite still covers x 52..67 and only
  // the halves change places.
  flipped->setScaleX(-1);  // red now on the right
  Sprite* turned = Sprite::createWithTexture(texture);
  // A quarter turn of a square about its middle keeps the area, x 92..107 and y 22..37; the four
  // blue rows become the columns 104..107.
  turned->setPosition(100, 30);
  turned->setRotation(90);  // clockwise: the blue top row goes to the right side
  Sprite* upside = Sprite::createWithTexture(texture);
  upside->setPosition(20, 20);
  // The sprite covers y 4..35, and its four blue rows become eight, y 4..11. Only y is scaled, so
  // x stays 12..27 with red on the left.
  upside->setScaleY(-2);  // 32 tall, blue at the bottom
  for (Sprite* s : {plain, flipped, turned, upside}) scene->addChild(s);
  auto out = shot();

  EXPECT_PIXEL(*out, 14, 64, kRed);
  EXPECT_PIXEL(*out, 25, 64, kGreen);
  EXPECT_PIXEL(*out, 16, 76, kBlue);
  EXPECT_PIXEL(*out, 10, 64, kBlack);

  EXPECT_PIXEL(*out, 54, 64, kGreen);
  EXPECT_PIXEL(*out, 65, 64, kRed);
  EXPECT_PIXEL(*out, 60, 76, kBlue);

  EXPECT_PIXEL(*out, 106, 30, kBlue);  // right edge after the clockwise turn
  EXPECT_PIXEL(*out, 98, 35, kRed);    // left half of the picture now on top
  EXPECT_PIXEL(*out, 98, 25, kGreen);

  EXPECT_PIXEL(*out, 20, 6, kBlue);
  EXPECT_PIXEL(*out, 15, 30, kRed);
  EXPECT_PIXEL(*out, 25, 30, kGreen);
  EXPECT_TRUE(render_test::matchesGolden(*out, "sprite_transforms"));
}

// Shared by the two tests that follow: a 16-pixel texture takes these parameters, and a 12-pixel
// one refuses them.
const Texture2D::TexParams kRepeatLinear{
    engine::graphics::TextureFilter::Linear, engine::graphics::TextureFilter::Linear,
    engine::graphics::TextureWrap::Repeat, engine::graphics::TextureWrap::Repeat};

TEST_F(SceneDrawing, TextureRectEightTimesTheWidthTilesARepeatingTexture) {
  // 16 px period: red 0..7, green 8..15.
  auto image = render_test::makeImage(16, 16, [](int x, int) { return x < 8 ? kRed : kGreen; });
  Texture2D* texture = addTexture(*image, "stripes");
  ASSERT_TRUE(texture->setTexParameters(kRepeatLinear));
  // The rect may reach past the texture here, unlike a frame from a plist sheet, which is dropped
  // when it does. Texture coordinates run from 0 to 128 / 16 = 8, and the wrap mode decides what
  // shows beyond 1.
  Sprite* land = Sprite::createWithTexture(texture, Rect(0, 0, 128, 16));
  // With the anchor in the corner the first tile starts at column 0, so the probes can be worked
  // out from the tile number.
  land->setAnchorPoint(Point(0, 0));
  land->setPosition(0, 10);
  runScene(land);
  EXPECT_EQ(land->getContentSize().width, 128);
  auto out = shot();
  for (int tile = 0; tile < 8; ++tile) {
    // Offsets 3 and 12 lie well inside the two bands, away from the borders that linear filtering
    // blends.
    EXPECT_PIXEL(*out, tile * 16 + 3, 18, kRed);
    EXPECT_PIXEL(*out, tile * 16 + 12, 18, kGreen);
  }
  EXPECT_PIXEL(*out, 60, 40, kBlack);
  EXPECT_TRUE(render_test::matchesGolden(*out, "sprite_tiled"));
}

TEST_F(SceneDrawing, RepeatOnANonPowerOfTwoTextureIsRefusedAndTheEdgeStretches) {
  auto image = render_test::makeImage(12, 12, [](int x, int) { return x < 6 ? kRed : kGreen; });
  Texture2D* texture = addTexture(*image, "npot");
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(texture->setTexParameters(kRepeatLinear));
  engine::setLogSink(old);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("power-of-two"), std::string::npos);
  // A refused call leaves the earlier parameters in force, so the texture is still clamped when
  // the sprite below uses it.
  EXPECT_EQ(texture->getTexParameters().wrapS, engine::graphics::TextureWrap::ClampToEdge);
  // Coordinates run to 48 / 12 = 4. Columns 0..5 are red and 6..11 green, and whatever lies past 1
  // reads the last column.
  Sprite* s = Sprite::createWithTexture(texture, Rect(0, 0, 48, 12));
  s->setAnchorPoint(Point(0, 0));
  runScene(s);
  auto out = shot();
  // Clamped: beyond the picture the last column (green) repeats, no second red band.
  EXPECT_PIXEL(*out, 2, 5, kRed);
  EXPECT_PIXEL(*out, 20, 5, kGreen);
  EXPECT_PIXEL(*out, 44, 5, kGreen);
}

TEST_F(SceneDrawing, ColourTintsAndFlipsMirrorThePictureInPlace) {
  auto image = markerImage();
  Texture2D* texture = addTexture(*image, "marker_tint");
  texture->setAliasTexParameters();
  engine::Scene* scene = runScene();
  Sprite* tinted = Sprite::createWithTexture(texture);
  tinted->setPosition(20, 48);
  // The tint multiplies each channel by colour / 255, so a zero in red removes the red half and
  // leaves the other two colours as they were.
  tinted->setColor(Color3B(0, 255, 255));  // red x cyan = black, green stays, blue stays
  Sprite* mirrored = Sprite::createWithTexture(texture);
  mirrored->setPosition(60, 48);
  // Both flips together amount to a half turn about the middle. The sprite still covers x 52..67
  // and y 40..55, with the blue rows now at y 40..43.
  mirrored->setFlipX(true);
  mirrored->setFlipY(true);
  for (Sprite* s : {tinted, mirrored}) scene->addChild(s);
  auto out = shot();
  EXPECT_PIXEL(*out, 14, 42, kBlack);
  EXPECT_PIXEL(*out, 25, 42, kGreen);
  EXPECT_PIXEL(*out, 20, 54, kBlue);
  // Flipped both ways: blue at the bottom, green on the left; the node transform is unchanged.
  EXPECT_PIXEL(*out, 60, 41, kBlue);
  EXPECT_PIXEL(*out, 54, 52, kGreen);
  EXPECT_PIXEL(*out, 65, 52, kRed);
  EXPECT_EQ(mirrored->getScaleX(), 1);
}

TEST_F(SceneDrawing, FadeShowsOnScreenAtZeroOneAndTwoSeconds) {
  engine::Scene* scene = runScene();
  auto image = render_test::makeImage(8, 8, [](int, int) { return kWhite; });
  Sprite* s = Sprite::createWithTexture(addTexture(*image, "white"));
  s->setPosition(64, 48);
  s->setScale(4);
  // Set to zero up front so that the first picture, taken before any time has passed, is already
  // dark.
  s->setOpacity(0);
  scene->addChild(s);
  s->runAction(engine::FadeIn::create(2.0f));
  // shot() draws the scene again without advancing time; only frames() moves the action on. Sixty
  // frames are one second, half of the two-second fade, hence about 128.
  auto grey = [&]() { return render_test::pixelFromBottom(*shot(), 64, 48).r; };
  EXPECT_NEAR(grey(), 0, 2);
  frames(60);
  EXPECT_NEAR(grey(), 128, 3);
  frames(60);
  EXPECT_NEAR(grey(), 255, 2);
}

// Writes a 64x32 sheet with four 16x16 frames (one stored turned) and its plist.
std::string writeSheet(const std::string& dir) {
  // Along the top half lie red, green, the turned frame and a transparent block, each 16 pixels
  // wide; the bottom half is black and belongs to no frame.
  auto sheet = render_test::makeImage(64, 32, [](int x, int y) {
    if (y >= 16) return kBlack;
    if (x < 16) return kRed;
    if (x < 32) return kGreen;
    if (x < 48) return (y < 8 ? kBlue : kWhite);  // turned frame: blue is its left part
    return Rgba{0, 0, 0, 0};
  });
  // EXPECT is used because an ASSERT returns without a value, which does not compile in a function
  // that returns a string.
  EXPECT_TRUE(sheet->saveToPNG(dir + "/sheet.png"));
  // The stream is flushed and closed when this function returns, so the caller can load the file
  // at once.
  std::ofstream plist(dir + "/sheet.plist");
  // outside.png starts at x 60 and is 16 wide, which ends at 76 on a sheet 64 wide. It is the one
  // frame that has to be dropped, so loading this sheet gives 3.
  plist << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>frames</key>
  <dict>
    <key>red.png</key>
    <dict><key>frame</key><string>{{0,0},{16,16}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{16,16}</string></dict>
    <key>green.png</key>
    <dict><key>frame</key><string>{{16,0},{16,16}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{16,16}</string></dict>
    <key>turned.png</key>
    <dict><key>frame</key><string>{{32,0},{16,16}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><true/><key>sourceSize</key><string>{16,16}</string></dict>
    <key>outside.png</key>
    <dict><key>frame</key><string>{{60,0},{16,16}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{16,16}</string></dict>
  </dict>
  <key>metadata</key>
  <dict><key>format</key><integer>2</integer><key>textureFileName</key><string>sheet.png</string>
    <key>size</key><string>{64,32}</string></dict>
</dict>
</plist>
)";
  return dir + "/sheet.plist";
}

TEST_F(SceneDrawing, FrameFromAPlistSheetShowsItsRectangle) {
  std::string plist = writeSheet(render_test::scratchDir("sheet_frames"));
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  // The result counts the frames accepted, so one bad frame does not spoil the sheet. The metadata
  // names sheet.png without a directory, so the image has to be found beside the plist.
  EXPECT_EQ(engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist), 3);
  engine::setLogSink(old);
  // The frame that reaches outside the texture is skipped with a log line.
  bool logged = false;
  for (const auto& l : lines) logged |= l.find("outside.png") != std::string::npos;
  EXPECT_TRUE(logged);

  engine::Scene* scene = runScene();
  Sprite* green = Sprite::createWithSpriteFrameName("green.png");
  ASSERT_NE(green, nullptr);
  green->setPosition(20, 20);
  Sprite* turned = Sprite::createWithSpriteFrameName("turned.png");
  ASSERT_NE(turned, nullptr);
  // The sprite covers x 52..67. Turned back, the 8 blue rows of the sheet become columns 52..59
  // and the 8 white ones 60..67.
  turned->setPosition(60, 20);
  scene->addChild(green);
  scene->addChild(turned);
  auto out = shot();
  EXPECT_PIXEL(*out, 20, 20, kGreen);
  // A probe near the corner shows that the frame fills its whole area, x and y 12..27, and not
  // just the middle.
  EXPECT_PIXEL(*out, 14, 14, kGreen);
  // The sheet holds this frame turned clockwise: its blue rows (sheet top) are the picture's
  // left side once turned back.
  EXPECT_PIXEL(*out, 55, 20, kBlue);
  EXPECT_PIXEL(*out, 65, 20, kWhite);
  EXPECT_TRUE(render_test::matchesGolden(*out, "sheet_frames"));
}

TEST_F(SceneDrawing, EightFrameAnimationChangesFrameEveryHalfSecond) {
  // Eight 8x8 frames of grey levels 20, 50, ..., 230 in one 64x8 sheet.
  auto sheet = render_test::makeImage(64, 8, [](int x, int) {
    // The integer division gives each group of 8 columns one level: columns 0..7 are 20 and
    // columns 56..63 are 20 + 30 * 7 = 230. Steps of 30 stay far apart against the tolerance of 2
    // used below.
    int v = 20 + 30 * (x / 8);
    return Rgba{v, v, v, 255};
  });
  Texture2D* texture = addTexture(*sheet, "anim");
  for (int i = 0; i < 8; ++i) {
    engine::SpriteFrame* f = engine::SpriteFrame::create(texture, Rect(i * 8.0f, 0, 8, 8));
    engine::SpriteFrameCache::getInstance()->addSpriteFrame(f, "f" + std::to_string(i));
  }
  engine::Scene* scene = runScene();
  Sprite* s = Sprite::createWithSpriteFrameName("f0");
  s->setPosition(64, 48);
  s->setScale(4);
  scene->addChild(s);
  engine::Animation* animation = engine::Animation::createWithFrameNames(
      {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"}, 0.5f);
  ASSERT_NE(animation, nullptr);
  // Eight frames of half a second each.
  EXPECT_FLOAT_EQ(animation->getDuration(), 4.0f);
  s->runAction(engine::RepeatForever::create(engine::Animate::create(animation)));
  auto level = [&]() { return render_test::pixelFromBottom(*shot(), 64, 48).r; };

  struct Probe {
    int frame;  // 1/60 s frames since the action started
    int level;
  };
  // A switch every 0.5 s falls on every 30th frame, so frame 29 still shows 20 and frame 30 shows
  // 50. Frame 239 is the last of the eighth picture, and 240 starts the second round.
  const Probe probes[] = {{0, 20}, {29, 20}, {30, 50}, {31, 50}, {239, 230}, {240, 20}};
  int at = 0;
  for (const Probe& p : probes) {
    // The probes hold frame numbers counted from the start, and only the difference is run, so
    // they have to stay in rising order.
    frames(p.frame - at);
    at = p.frame;
    EXPECT_NEAR(level(), p.level, 2) << "after " << p.frame << " frames";
  }
  // Frames 0, 30 and 31 as golden pictures of the whole view.
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->hasSpriteFrame("f7"));
}

TEST_F(SceneDrawing, AnimationGoldenFramesZeroThirtyAndThirtyOne) {
  std::string plist = writeSheet(render_test::scratchDir("anim_sheet"));
  ASSERT_EQ(engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist), 3);
  engine::Scene* scene = runScene();
  Sprite* s = Sprite::createWithSpriteFrameName("red.png");
  s->setPosition(64, 48);
  s->setScale(2);
  scene->addChild(s);
  s->runAction(engine::RepeatForever::create(engine::Animate::create(
      engine::Animation::createWithFrameNames({"red.png", "green.png", "turned.png"}, 0.5f))));
  EXPECT_TRUE(render_test::matchesGolden(*shot(), "animate_frame0"));
  frames(30);
  EXPECT_TRUE(render_test::matchesGolden(*shot(), "animate_frame30"));
  frames(1);
  // Compared with the golden picture of frame 30 on purpose: the second animation frame stays up
  // from 30 to 59, so one frame later nothing may have changed.
  EXPECT_TRUE(render_test::matchesGolden(*shot(), "animate_frame30"));
}

// Counts the columns with at least one pixel whose red is above 128; the break makes a column
// count once however many of its pixels are lit. The result follows the width of the text rather
// than the weight of its strokes.
int inkColumns(const engine::Image& image) {
  int columns = 0;
  for (int x = 0; x < image.getWidth(); ++x)
    for (int y = 0; y < image.getHeight(); ++y)
      if (render_test::unpack(image.pixelAt(x, y)).r > 128) {
        ++columns;
        break;
      }
  return columns;
}

TEST_F(SceneDrawing, ChineseLabelHasInkAndGrowsWithItsText) {
  Label* label = Label::create("加载中", "Helvetica-Bold", 20);
  ASSERT_NE(label, nullptr);
  const float shortWidth = label->getContentSize().width;
  label->setPosition(64, 48);
  runScene(label);
  const int shortInk = inkColumns(*shot());
  EXPECT_GT(shortInk, 20);

  ASSERT_TRUE(label->setString("加载中，请稍后！"));
  EXPECT_EQ(label->getString(), "加载中，请稍后！");
  // The text grows from three characters to eight, so its laid-out width must more than double. At
  // size 20 that is roughly 160 units, wider than the 128-pixel window, which is why the ink check
  // below asks for only 20 more columns.
  EXPECT_GT(label->getContentSize().width, shortWidth * 2);
  auto out = shot();
  EXPECT_GT(inkColumns(*out), shortInk + 20);
  EXPECT_TRUE(render_test::matchesGolden(*out, "label_chinese", 8, 40));
}

TEST_F(SceneDrawing, SpritesSharingATextureBatchIntoOneDrawCall) {
  auto image = markerImage();
  Texture2D* texture = addTexture(*image, "batch");
  engine::Scene* scene = runScene();
  for (int i = 0; i < 100; ++i) {
    Sprite* s = Sprite::createWithTexture(texture);
    s->setPosition(static_cast<float>(i % 10) * 12, static_cast<float>(i / 10) * 9);
    scene->addChild(s);
  }
  // The statistics describe the last frame drawn, so a picture is taken before they are read.
  shot();
  EXPECT_EQ(view_->lastFrameStats().quads, 100u);
  // All the sprites share one texture and follow each other in drawing order, so their 100 quads
  // fit in a single call.
  EXPECT_EQ(view_->lastFrameStats().drawCalls, 1u);
  // A colour layer in between breaks the run: three draw calls.
  scene->addChild(ColorLayer::create(Color4B(0, 0, 0, 10)), 1);
  // It shares the texture of the first hundred but cannot join their batch, as it would then be
  // drawn beneath the layer at order 1.
  Sprite* top = Sprite::createWithTexture(texture);
  scene->addChild(top, 2);
  shot();
  EXPECT_EQ(view_->lastFrameStats().drawCalls, 3u);
}

// A sprite subclass that draws with its own GL, the way the SWF node does.
class OwnGLSprite : public Sprite {
 public:
  // Returns an autoreleased object, so a test that wants to keep it has to add it to a scene or
  // retain it. Only Node::init runs, since this sprite has no texture to set up.
  static OwnGLSprite* create() {
    auto* s = new OwnGLSprite();
    s->Node::init();
    s->autorelease();
    return s;
  }
  // Records the matrix passed in and the top of the model-view stack at the same moment, so the
  // test can compare them once the frame is over.
  void draw(const engine::Mat4& world) override {
    seenWorld = world;
    engine::MatrixStack& stack = engine::MatrixStack::instance();
    seenModelView = stack.top(engine::MatrixStack::Kind::ModelView);
    engine::graphics::GpuState::instance().claim(nullptr);
    ++draws;
  }
  engine::Mat4 seenWorld, seenModelView;
  int draws = 0;
};

TEST_F(SceneDrawing, ModelViewHoldsTheNodeTransformDuringDraw) {
  OwnGLSprite* node = OwnGLSprite::create();
  node->setPosition(30, 40);
  node->setRotation(30);
  node->setScaleX(-2);
  Sprite* parent = Sprite::create();
  // The parent's offset makes the world transform differ from the node's own, so a stack holding
  // just the local matrix would fail the comparison.
  parent->setPosition(5, 6);
  parent->addChild(node);
  parent->addChild(Sprite::create(), -1);  // drawn before: must not leave its matrix behind
  runScene(parent);
  // No shot() is needed, because runScene has already drawn the node at least once.
  ASSERT_GE(node->draws, 1);
  // The comparison is exact, so code drawing with its own GL can rely on the stack as much as on
  // the argument.
  EXPECT_EQ(node->seenModelView, node->seenWorld);
  EXPECT_EQ(node->seenWorld, node->nodeToWorldTransform());
  // A depth of 1 after the frame shows that the pushes made while drawing were all matched by
  // pops.
  EXPECT_EQ(engine::MatrixStack::instance().depth(engine::MatrixStack::Kind::ModelView), 1u);
}

TEST_F(SceneDrawing, BadInputGivesNullAndALogLine) {
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  // The first file below begins with the real PNG signature, so it is recognised as PNG and has to
  // fail in decoding. Each temporary stream closes at the end of its statement, so both files are
  // complete before they are opened.
  const std::string dir = render_test::scratchDir("bad_input");
  { std::ofstream(dir + "/corrupt.png") << "\x89PNG\r\n\x1a\nnot really"; }
  { std::ofstream(dir + "/notsheet.plist") << "<plist><array><string>x</string></array></plist>"; }
  EXPECT_EQ(Sprite::create(dir + "/missing.png"), nullptr);
  EXPECT_EQ(Sprite::create(dir + "/corrupt.png"), nullptr);
  EXPECT_EQ(Sprite::createWithSpriteFrameName("no-such-frame.png"), nullptr);
  EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
  EXPECT_EQ(
      engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir + "/notsheet.plist"), 0);
  EXPECT_EQ(engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir + "/none.plist"),
            0);
  EXPECT_EQ(Label::create("x", dir + "/nofont.ttf", 20), nullptr);
  EXPECT_EQ(Label::create("x", "sans", 0), nullptr);
  EXPECT_EQ(engine::Animate::create(nullptr), nullptr);
  engine::setLogSink(old);
  // Nine calls above are refused, which leaves at least one line for each.
  EXPECT_GE(lines.size(), 9u);
}

TEST_F(SceneDrawing, ScreenshotOfSpriteColorLayerAndChineseLabel) {
  // Drops the view and the director that the test started with, so that startView can set up a
  // larger window; nothing created earlier is used after this.
  view_.reset();
  engine::Director::destroyInstance();
  startView(320, 240);
  engine::Scene* scene = runScene();
  scene->addChild(ColorLayer::create(Color4B(40, 60, 120, 255)));
  auto image = markerImage();
  Sprite* s = Sprite::createWithTexture(addTexture(*image, "shot"));
  // At scale 4 the sprite covers x 128..191 and y 108..171, with the red half at x 128..159 below
  // the blue rows. The probe at 150,130 lies well inside the red.
  s->setPosition(160, 140);
  s->setScale(4);
  scene->addChild(s);
  Label* label = Label::create("加载中，请稍后！", "Helvetica-Bold", 30);
  ASSERT_NE(label, nullptr);
  label->setPosition(160, 40);
  scene->addChild(label);
  // Draws the finished scene once, so the screenshot has a current frame to save.
  frames(1);
  const std::string path = render_test::outputDir() + "/screenshot_scene.png";
  ASSERT_TRUE(view_->saveScreenshot(path));
  // The checks read the saved file rather than the view, so they also cover writing the PNG and
  // the order of its rows.
  engine::Image back;
  ASSERT_TRUE(back.initWithImageFile(path));
  EXPECT_EQ(back.getWidth(), 320);
  EXPECT_EQ(back.getHeight(), 240);
  EXPECT_PIXEL(back, 5, 230, (Rgba{40, 60, 120, 255}));
  EXPECT_PIXEL(back, 150, 130, kRed);
  EXPECT_TRUE(render_test::matchesGolden(back, "screenshot_scene", 8, 60));
}

}  // namespace
