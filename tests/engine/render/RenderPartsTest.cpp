// The drawing parts that can be checked without pictures: image decoding of every format from
// bytes, the plist reader, sprite-sheet edge cases, the matrix stack, the GL state cache and
// font-name splitting.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/graphics/GpuState.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/Image.h"
#include "engine/render/MatrixStack.h"
#include "engine/render/MessageBox.h"
#include "engine/render/Plist.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Label.h"
#include "tests/support/MemoryFileSource.h"
#include "tests/support/render/RenderTestSupport.h"

using engine::Image;
using engine::Mat4;
using engine::MatrixStack;
using engine::PlistValue;

namespace {

// 4x2 RGB picture: top row red, green, blue, white; bottom row black.
std::vector<unsigned char> rgbPixels() {
  // The buffer starts zeroed, so the bottom row is black without being written; only the first 12
  // bytes, the top row, are filled in.
  std::vector<unsigned char> p(4 * 2 * 3, 0);
  const unsigned char top[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::copy(top, top + 12, p.begin());
  return p;
}

// Compresses tightly packed RGB rows into memory with libjpeg. The standard error manager ends the
// process on a fatal error, so there is no failure result for a caller to check.
std::vector<unsigned char> encodeJpeg(const std::vector<unsigned char>& rgb, int w, int h) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  // With a null buffer and size 0, libjpeg allocates the output itself and hands it to this
  // function, hence the free(out) once the bytes are copied.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The order matters: the defaults are derived from in_color_space, so that is set before, and
  // they overwrite the sampling factors, so those are changed after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  // No chroma subsampling: the picture is a few pixels of pure colours.
  for (int i = 0; i < info.num_components; ++i)
    info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row.
  // With w = 4, row 1 starts at byte 12.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<unsigned char*>(&rgb[info.next_scanline * static_cast<size_t>(w) * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // Copied only after jpeg_finish_compress, which flushes the remaining data and stores the final
  // pointer and size in out and size.
  std::vector<unsigned char> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  free(out);
  return bytes;
}

// Goes through a real file: writes the picture to path with libtiff, then returns the bytes of
// that file. The path has to be writable, an existing file there is replaced, and the file is left
// on disk.
std::vector<unsigned char> encodeTiff(const std::vector<unsigned char>& rgb, int w, int h,
                                      const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // The tags describe the layout of the rows, so they all have to be set before the first scanline
  // is written.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // All rows share one strip; for the 4x2 picture that is 2 rows of 12 bytes.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  for (int y = 0; y < h; ++y)
    TIFFWriteScanline(tif, const_cast<unsigned char*>(&rgb[static_cast<size_t>(y) * w * 3]),
                      static_cast<uint32_t>(y), 0);
  // Closing flushes the data and writes the directory, so the file is complete only after this and
  // must not be read back earlier.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

// Lossless encoding lets the test compare pixels with tolerance 0. The stride is w * 3 because the
// rows have no padding. libwebp allocates the output, so it goes back through WebPFree after the
// copy.
std::vector<unsigned char> encodeWebp(const std::vector<unsigned char>& rgb, int w, int h) {
  uint8_t* out = nullptr;
  size_t size = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
  std::vector<unsigned char> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// The PNG bytes come from Image's own encoder and the other three from the format libraries
// directly. The same picture must come out of each, with opaque alpha added, since the source
// holds only three bytes a pixel.
TEST(ImageTest, DecodesPngJpegTiffAndWebpFromBytes) {
  const auto rgb = rgbPixels();
  Image source;
  ASSERT_TRUE(source.initWithRawData(rgb.data(), 4, 2, false));
  std::vector<unsigned char> png;
  ASSERT_TRUE(source.encodePNG(png));
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    Image::Format format;
    int tolerance;  // JPEG is lossy
  } cases[] = {
      {"png", png, Image::Format::Png, 0},
      {"jpeg", encodeJpeg(rgb, 4, 2), Image::Format::Jpeg, 60},
      {"tiff", encodeTiff(rgb, 4, 2, render_test::outputDir() + "/parts.tiff"), Image::Format::Tiff,
       0},
      {"webp", encodeWebp(rgb, 4, 2), Image::Format::WebP, 0},
  };
  for (const Case& c : cases) {
    Image image;
    ASSERT_TRUE(image.initWithImageData(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(image.getSourceFormat(), c.format) << c.name;
    EXPECT_EQ(image.getWidth(), 4) << c.name;
    EXPECT_EQ(image.getHeight(), 2) << c.name;
    EXPECT_EQ(image.getBitsPerComponent(), 8);
    const render_test::Rgba expected[] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int x = 0; x < 4; ++x) {
      auto got = render_test::unpack(image.pixelAt(x, 0));
      EXPECT_TRUE(render_test::near(got, expected[x], c.tolerance))
          << c.name << " pixel " << x << " is " << render_test::describe(got);
      // The bottom row is checked as well, so a decoder that delivers the rows upside down fails.
      EXPECT_TRUE(render_test::near(render_test::unpack(image.pixelAt(x, 1)),
                                    render_test::Rgba{0, 0, 0, 255}, c.tolerance))
          << c.name;
    }
    // Cut short, each format fails cleanly and leaves the image empty.
    Image cut;
    EXPECT_FALSE(cut.initWithImageData(c.bytes.data(), c.bytes.size() / 2)) << c.name;
    EXPECT_TRUE(cut.isEmpty()) << c.name;
  }
}

// An image that only the file source holds (a package archive on a phone) loads like a file.
TEST(ImageTest, ImagesPackedInTheFileSourceLoad) {
  Image one;
  std::vector<unsigned char> pixel = {10, 20, 30, 255};
  ASSERT_TRUE(one.initWithRawData(pixel.data(), 1, 1, true));
  std::vector<unsigned char> png;
  ASSERT_TRUE(one.encodePNG(png));
  auto packed = std::make_shared<testsupport::MemoryFileSource>();
  // The PNG exists only in this map and is not written to disk, so a successful load must have
  // gone through the file source.
  packed->files["/package/img/one.png"].assign(png.begin(), png.end());
  engine::FileUtils::getInstance()->setFileSource(packed);
  Image loaded;
  // The result is kept and the source detached before anything is asserted. A failing ASSERT
  // returns at once and would otherwise leave the shared FileUtils reading from this test's map.
  const bool ok = loaded.initWithImageFile("/package/img/one.png");
  engine::FileUtils::getInstance()->setFileSource(nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(loaded.getWidth(), 1);
  // Byte 1 is the green value of the single pixel, which shows that the loaded data is the packed
  // picture.
  EXPECT_EQ(loaded.getData()[1], 20);
}

TEST(ImageTest, UnknownMissingAndOversizedImagesAreRefused) {
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  Image image;
  const unsigned char text[] = "hello, not an image";
  EXPECT_FALSE(image.initWithImageData(text, sizeof text));
  EXPECT_FALSE(image.initWithImageData(nullptr, 0));
  EXPECT_FALSE(image.initWithImageFile(render_test::outputDir() + "/no-such.png"));
  EXPECT_EQ(Image::createWithFile(render_test::outputDir() + "/no-such.png"), nullptr);
  // A PNG header claiming 100000 x 100000 pixels must not size an allocation.
  Image big;
  std::vector<unsigned char> pixel(4, 255);
  ASSERT_TRUE(big.initWithRawData(pixel.data(), 1, 1, true));
  std::vector<unsigned char> png;
  ASSERT_TRUE(big.encodePNG(png));
  // IHDR width/height live at bytes 16..23; the CRC no longer matches, which libpng reports.
  for (int i = 16; i < 24; ++i) png[static_cast<size_t>(i)] = i % 4 == 1 ? 0x01 : 0x00;
  EXPECT_FALSE(image.initWithImageData(png.data(), png.size()));
  EXPECT_TRUE(image.isEmpty());
  // The side is one over the limit while the buffer holds a single pixel, so the size has to be
  // refused before any pixel is read.
  EXPECT_FALSE(image.initWithRawData(pixel.data(), Image::kMaxSide + 1, 1, true));
  engine::setLogSink(old);
  // Six calls above are refused and the bound is five, so the total is checked without tying the
  // test to exact messages.
  EXPECT_GE(lines.size(), 5u);
}

TEST(PlistTest, ReadsNestedValues) {
  const std::string xml = R"(<?xml version="1.0"?><plist version="1.0"><dict>
    <key>name</key><string>a &amp; b</string>
    <key>n</key><integer>-42</integer><key>r</key><real>2.5</real>
    <key>yes</key><true/><key>list</key><array><string>x</string><dict/></array>
  </dict></plist>)";
  std::string error;
  auto root = PlistValue::parse(xml.data(), xml.size(), &error);
  ASSERT_TRUE(root) << error;
  ASSERT_TRUE(root->isDict());
  EXPECT_EQ(root->get("name")->text(), "a & b");
  EXPECT_EQ(root->get("n")->asNumber(), -42);
  EXPECT_EQ(root->get("r")->asNumber(), 2.5);
  EXPECT_TRUE(root->get("yes")->asBool());
  ASSERT_TRUE(root->get("list")->isArray());
  // The empty <dict/> counts as an element of its own beside the string.
  EXPECT_EQ(root->get("list")->array().size(), 2u);
  // get returns null for a missing key, and the next line shows the same for a value that is not a
  // dictionary. Code can ask without checking the type first but has to check the result before
  // using it.
  EXPECT_EQ(root->get("missing"), nullptr);
  EXPECT_EQ(root->get("n")->get("anything"), nullptr);
}

TEST(PlistTest, MalformedInputIsAnErrorNotACrash) {
  // Two hundred nested arrays, all properly closed, are well-formed XML, so this case can only be
  // refused by a limit on depth.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<array>";
  for (int i = 0; i < 200; ++i) deep += "</array>";
  const std::string cases[] = {
      "",
      "<plist><dict><key>a</key></dict></plist>",         // key without value
      "<plist><dict><string>x</string></dict></plist>",   // value without key
      "<plist><dict><key>a</key><blob/></dict></plist>",  // unknown element
      "<plist><dict>",                                    // broken XML
      "<plist></plist>",                                  // nothing in it
      "<plist>" + deep + "</plist>",                      // too deep
  };
  for (const std::string& text : cases) {
    std::string error;
    // A null result and a non-empty error go together in each case, so a caller can print the
    // error whenever parse fails.
    EXPECT_EQ(PlistValue::parse(text.data(), text.size(), &error), nullptr) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(MatrixStackTest, PushPopLoadAndMultiplyOnTheTop) {
  MatrixStack& stack = MatrixStack::instance();
  // The stack is a single shared instance, so the test resets it before and after; matrices left
  // on it would be seen by later tests.
  stack.reset();
  const Mat4 move = Mat4::translation(3, 4);
  stack.load(move);
  // push copies the top, so the scaling acts on the copy and the pop below brings move back
  // unchanged.
  ASSERT_TRUE(stack.push());
  // The new matrix goes on the right, so the scaling applies first and the translation stays 3, 4.
  // Multiplied the other way round, m[12] and m[13] would be 6 and 8.
  stack.multiply(Mat4::scaling(2, 2));
  float m[16];
  stack.get(MatrixStack::Kind::ModelView, m);
  // Column-major: translation in 12, 13; scale on the diagonal.
  EXPECT_EQ(m[0], 2);
  EXPECT_EQ(m[5], 2);
  EXPECT_EQ(m[12], 3);
  EXPECT_EQ(m[13], 4);
  EXPECT_TRUE(stack.pop());
  EXPECT_EQ(stack.top(), move);
  EXPECT_FALSE(stack.pop());  // the last matrix stays
  // Each kind has its own stack: loading the projection leaves move on top of the model-view
  // stack, which the product below needs.
  stack.load(Mat4::orthographic(0, 10, 0, 20, -1, 1), MatrixStack::Kind::Projection);
  EXPECT_EQ(stack.projectionTimesModelView(), Mat4::orthographic(0, 10, 0, 20, -1, 1) * move);
  // Bounded: a push without pops stops at the limit.
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  // The counter only ends the loop if push should keep succeeding; the limit itself is checked
  // through depth.
  size_t pushes = 0;
  while (stack.push() && pushes < 1000) ++pushes;
  engine::setLogSink(old);
  EXPECT_EQ(stack.depth(MatrixStack::Kind::ModelView), MatrixStack::kMaxDepth);
  // Only the refused push logs, so filling the stack up to the limit adds no lines.
  EXPECT_EQ(lines.size(), 1u);
  stack.reset();
  EXPECT_EQ(stack.depth(MatrixStack::Kind::ModelView), 1u);
}

using engine::graphics::TextureFilter;
using engine::graphics::TextureWrap;

class TextureParametersTest : public render_test::GLSceneTest {};

// In OpenGL ES 2 a texture with a side that is not a power of two cannot be sampled with a
// repeating wrap mode and reads as black, so such a request has to be refused. Either side is
// enough: 100x128 fails on its width and 128x96 on its height.
TEST_F(TextureParametersTest, RepeatNeedsPowerOfTwoSides) {
  struct Case {
    int w, h;
    TextureWrap wrap;
    bool accepted;
  } cases[] = {
      {256, 256, TextureWrap::Repeat, true},      {256, 128, TextureWrap::MirroredRepeat, true},
      {100, 128, TextureWrap::Repeat, false},     {128, 96, TextureWrap::Repeat, false},
      {100, 100, TextureWrap::ClampToEdge, true},
  };
  // Sized for the largest case, 256x256 with four bytes a pixel; the smaller textures read just
  // the front of it.
  std::vector<unsigned char> pixels(256 * 256 * 4, 255);
  engine::LogSink old = engine::silenceLog();
  for (const Case& c : cases) {
    // Created with new and not autoreleased, so the test holds the reference and releases it at
    // the end of each pass.
    auto* texture = new engine::Texture2D();
    ASSERT_TRUE(
        texture->initWithData(pixels.data(), engine::Texture2D::PixelFormat::RGBA8888, c.w, c.h));
    EXPECT_EQ(
        texture->setTexParameters({TextureFilter::Linear, TextureFilter::Linear, c.wrap, c.wrap}),
        c.accepted)
        << c.w << "x" << c.h;
    // A refused request must leave the old wrap mode in place, so the modes match only when the
    // request was accepted.
    EXPECT_EQ(texture->getTexParameters().wrapS == c.wrap, c.accepted);
    // GL holds what the object says.
    GLint wrap = 0;
    // glGetTexParameteriv reads whatever texture is bound. Binding through GpuState rather than GL
    // directly keeps its record of the bound texture true.
    engine::graphics::GpuState::instance().bindTexture(0, texture->getName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(static_cast<unsigned>(wrap),
              engine::graphics::glNumberOf(texture->getTexParameters().wrapS));
    texture->release();
  }
  engine::setLogSink(old);
}

// A suffix is split off only when it names a style and a family stands before it, so "-Bold" alone
// stays a family name with both flags false.
TEST(FontTest, StyleSuffixIsSplitFromTheFamily) {
  struct Case {
    const char* name;
    const char* family;
    bool bold, italic;
  } cases[] = {
      {"Helvetica-Bold", "Helvetica", true, false},
      {"Arial-BoldItalic", "Arial", true, true},
      {"Times-Italic", "Times", false, true},
      {"Marker Felt", "Marker Felt", false, false},
      {"Some-Font", "Some-Font", false, false},  // not a style: the name stays whole
      {"-Bold", "-Bold", false, false},
  };
  for (const Case& c : cases) {
    std::string family;
    bool bold = false, italic = false;
    engine::FontRasterizer::splitStyle(c.name, &family, &bold, &italic);
    EXPECT_EQ(family, c.family) << c.name;
    EXPECT_EQ(bold, c.bold) << c.name;
    EXPECT_EQ(italic, c.italic) << c.name;
  }
}

// Counts pixels whose lowest packed byte is above 128, about half of its range, so faint edge
// pixels from smoothing are left out.
int inkedPixels(const Image& image) {
  int n = 0;
  for (int y = 0; y < image.getHeight(); ++y)
    for (int x = 0; x < image.getWidth(); ++x) n += (image.pixelAt(x, y) & 255) > 128;
  return n;
}

TEST(FontTest, UnknownFamilyFallsBackAndBoldIsThicker) {
  Image regular, bold;
  ASSERT_TRUE(engine::FontRasterizer::instance().render("加载中", "NoSuchFamily", 24, &regular));
  // Both names share a family that does not exist, so the extra ink can be put down to the -Bold
  // suffix.
  ASSERT_TRUE(engine::FontRasterizer::instance().render("加载中", "NoSuchFamily-Bold", 24, &bold));
  EXPECT_GT(inkedPixels(regular), 100);
  EXPECT_GT(inkedPixels(bold), inkedPixels(regular));
  Image two;
  ASSERT_TRUE(engine::FontRasterizer::instance().render("a\nbb", "sans", 16, &two));
  // Two lines at size 16 are compared with one line at size 24, so a newline that was ignored
  // would hardly pass.
  EXPECT_GT(two.getHeight(), regular.getHeight());  // two lines
  Image empty;
  // A successful render can still give an image without pixels, so a true result does not promise
  // that there is something to upload.
  EXPECT_TRUE(engine::FontRasterizer::instance().render("", "sans", 16, &empty));
  EXPECT_TRUE(empty.isEmpty());
  // Malformed UTF-8 is drawn as replacement characters, not read past the end.
  Image broken;
  // 0xE5 opens a three-byte sequence and 0x8A continues it, but the text ends before the third
  // byte.
  EXPECT_TRUE(engine::FontRasterizer::instance().render("ab\xE5\x8A", "sans", 16, &broken));
}

// The label is made before any GLView exists, so its size has to come from layout alone, and its
// texture stays null until the first mainLoop draws it.
TEST(LabelWithoutViewTest, IsLaidOutAtOnceAndUploadedOnTheFirstDraw) {
  engine::Label* label = engine::Label::create("加载中...", "Helvetica-Bold", 20);
  ASSERT_NE(label, nullptr);
  // Keeps the label alive until the scene takes its own reference in addChild; the test's
  // reference is released right after that.
  label->retain();
  EXPECT_GT(label->getContentSize().width, 40);
  EXPECT_EQ(label->getTexture(), nullptr);

  engine::GLView::Options options;
  options.width = 96;
  options.height = 48;
  auto view = engine::GLView::create(options);
  ASSERT_TRUE(view);
  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(96, 48);
  // The director gets a raw pointer while this function owns the view, so the director has to be
  // destroyed before view goes out of scope.
  director->setFrameRenderer(view.get());
  engine::Scene* scene = engine::Scene::create();
  label->setPosition(48, 24);
  scene->addChild(label);
  label->release();
  director->runWithScene(scene);
  director->mainLoop(0);
  EXPECT_NE(label->getTexture(), nullptr);
  engine::Image image;
  ASSERT_TRUE(view->readPixels(&image));
  int ink = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 96; ++x) ink += render_test::unpack(image.pixelAt(x, y)).r > 128;
  EXPECT_GT(ink, 50);
  // There is no fixture here to clean up. The director, the cached textures and the autoreleased
  // objects go while view still exists, so GL objects can be deleted with their context alive.
  engine::Director::destroyInstance();
  engine::TextureCache::destroyInstance();
  engine::AutoreleasePool::instance().clear();
}

// The message contains a newline, yet it must reach the sink in a single call, so lines holds one
// entry although the text spans two rows.
TEST(MessageBoxTest, IsOneLogLineWithTitleAndMessage) {
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  engine::messageBox("网络不给力\n再试", "良心提示:");
  engine::setLogSink(old);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("良心提示:"), std::string::npos);
  EXPECT_NE(lines[0].find("网络不给力\n再试"), std::string::npos);
}

}  // namespace
