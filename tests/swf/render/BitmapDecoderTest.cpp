// Bitmap characters decoded to premultiplied RGBA: every stored form, and data that lies.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include "RenderTestSupport.h"
#include "swf/render/BitmapDecoder.h"

using namespace swftest;
using swf::render::decodeBitmap;
using swf::render::DecodedBitmap;

namespace {

// A w x h JPEG of one flat colour; with `split` the tables go into `tables` and the image is
// abbreviated (as DefineBits stores it).
std::vector<uint8_t> jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b, bool split = false,
                          std::vector<uint8_t>* tables = nullptr) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard error manager prints a message and exits the process on a fatal error, so an
  // encoding that fails here ends the whole test program instead of failing one test. It is set
  // before jpeg_create_compress because that call can already report errors.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // `tables` must not be null when `split` is true. This pass writes a stream holding only the
  // tables. The buffer is then freed and both variables are reset, because jpeg_mem_dest allocates
  // a new buffer only when given a null pointer or zero size; otherwise the image would be written
  // into freed memory.
  if (split) {
    jpeg_mem_dest(&c, &buf, &size);
    jpeg_write_tables(&c);
    tables->assign(buf, buf + size);
    free(buf);
    buf = nullptr;
    size = 0;
    // Marks the tables as already sent. The FALSE given to jpeg_start_compress below keeps that
    // mark; TRUE would write them into the image again and it would no longer be abbreviated.
    jpeg_suppress_tables(&c, TRUE);
  }
  jpeg_mem_dest(&c, &buf, &size);
  jpeg_start_compress(&c, split ? FALSE : TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // `buf` and `size` are final only after jpeg_finish_compress. The library leaves the buffer to
  // the caller, so it is copied and then freed.
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

std::vector<uint8_t> png(int w, int h, const std::vector<uint8_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null destination this call only reports the size needed; the second one writes the
  // file. `rgba` must hold w * h * 4 bytes, since a row stride of 0 means tightly packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Reads one pixel from tightly packed rows of four bytes each. There is no bounds check, so decode
// successfully first: in a 2-pixel-wide bitmap, (1, 0) is bytes 4 to 7.
Pixel px(const DecodedBitmap& d, int x, int y) {
  const uint8_t* p = &d.rgba[(size_t(y) * d.width + x) * 4];
  return Pixel{p[0], p[1], p[2], p[3]};
}

TEST(BitmapDecoder, LosslessFormats) {
  // Format 5 with alpha: stored premultiplied, kept so.
  auto b5 = losslessBitmap(2, 1, {0xFF000080, 0x00FF00FF});
  DecodedBitmap d;
  std::string error;
  ASSERT_TRUE(decodeBitmap(*b5, d, error)) << error;
  EXPECT_EQ(d.width, 2);
  // Red 255 at alpha 128 gives 255 * 128 / 255 = 128; the tolerance of one allows for rounding.
  EXPECT_TRUE(near(px(d, 0, 0), Pixel{128, 0, 0, 128}, 1));
  EXPECT_TRUE(near(px(d, 1, 0), Pixel{0, 255, 0, 255}, 0));

  // Format 3, colour-mapped, rows padded to 4 bytes, with an index past the table.
  BitmapDef b3;
  b3.kind = BitmapKind::Lossless2;
  b3.losslessFormat = 3;
  b3.width = 3;
  b3.height = 2;
  b3.colorTableSize = 2;
  // Two table entries of four bytes, then two rows of three indices and a pad byte: 8 + 2 * 4 = 16
  // bytes.
  std::vector<uint8_t> raw = {255, 0, 0, 255, 0, 0, 100, 100,  // red; blue premultiplied at 100
                              0,   1, 9, 0,                    // row 0 (+1 pad)
                              1,   0, 0, 0};
  b3.data = zlibCompress(raw);
  ASSERT_TRUE(decodeBitmap(b3, d, error)) << error;
  EXPECT_TRUE(near(px(d, 0, 0), Pixel{255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(px(d, 1, 0), Pixel{0, 0, 100, 100}, 0));
  EXPECT_TRUE(near(px(d, 2, 0), Pixel{0, 0, 0, 0}, 0));
  // Guards the row padding: with a stride of 3 this pixel would read row 0's pad byte, index 0,
  // and come out red.
  EXPECT_TRUE(near(px(d, 0, 1), Pixel{0, 0, 100, 100}, 0));

  // Format 4 (15-bit, DefineBitsLossless only): 0RRRRRGG GGGBBBBB big-endian.
  BitmapDef b4;
  b4.kind = BitmapKind::Lossless;
  b4.losslessFormat = 4;
  b4.width = 1;
  b4.height = 1;
  // 0x7C00 is 0 11111 00000 00000, so red is 31 of 31 and widens to 255. The two zero bytes pad
  // the row to four.
  b4.data = zlibCompress({0x7C, 0x00, 0, 0});
  ASSERT_TRUE(decodeBitmap(b4, d, error)) << error;
  EXPECT_TRUE(near(px(d, 0, 0), Pixel{255, 0, 0, 255}, 0));
}

TEST(BitmapDecoder, JpegForms) {
  DecodedBitmap d;
  std::string error;
  BitmapDef j2;
  j2.kind = BitmapKind::Jpeg2;
  j2.data = jpeg(16, 8, 200, 40, 40);
  ASSERT_TRUE(decodeBitmap(j2, d, error)) << error;
  EXPECT_EQ(d.width, 16);
  EXPECT_EQ(d.height, 8);
  // JPEG is lossy even for a flat colour, hence the wider tolerance.
  EXPECT_TRUE(near(px(d, 5, 5), Pixel{200, 40, 40, 255}, 6));

  // Old tools' extra EOI/SOI in front.
  std::vector<uint8_t> bogus = {0xFF, 0xD9, 0xFF, 0xD8};
  j2.data.insert(j2.data.begin(), bogus.begin(), bogus.end());
  ASSERT_TRUE(decodeBitmap(j2, d, error)) << error;

  // DefineBits: the tables come from the movie's JPEGTables.
  BitmapDef j1;
  j1.kind = BitmapKind::Jpeg;
  auto tables = std::make_shared<std::vector<uint8_t>>();
  j1.data = jpeg(8, 8, 40, 200, 40, true, tables.get());
  j1.jpegTables = tables;
  ASSERT_TRUE(decodeBitmap(j1, d, error)) << error;
  EXPECT_TRUE(near(px(d, 3, 3), Pixel{40, 200, 40, 255}, 6));

  // DefineBitsJPEG3: the alpha plane premultiplies the colour.
  BitmapDef j3;
  j3.kind = BitmapKind::Jpeg3;
  j3.data = jpeg(2, 1, 255, 255, 255);
  // One alpha byte per pixel. White times alpha 0 is exactly 0, so the second pixel is compared
  // without tolerance despite the JPEG colour.
  j3.alphaData = zlibCompress({255, 0});
  ASSERT_TRUE(decodeBitmap(j3, d, error)) << error;
  EXPECT_TRUE(near(px(d, 0, 0), Pixel{255, 255, 255, 255}, 3));
  EXPECT_TRUE(near(px(d, 1, 0), Pixel{0, 0, 0, 0}, 0));

  // A PNG payload in a DefineBitsJPEG2, straight alpha premultiplied on decoding.
  BitmapDef p;
  p.kind = BitmapKind::Jpeg2;
  p.data = png(1, 1, {255, 0, 0, 128});
  ASSERT_TRUE(decodeBitmap(p, d, error)) << error;
  EXPECT_TRUE(near(px(d, 0, 0), Pixel{128, 0, 0, 128}, 1));
}

TEST(BitmapDecoder, LyingOrBrokenDataIsRefusedWithAReason) {
  struct Case {
    const char* what;
    BitmapDef def;
  };
  // The count is fixed here and the entries are filled by index, so a new case needs a larger
  // number as well.
  std::vector<Case> cases(7);
  cases[0].what = "declared size far beyond the compressed data";
  cases[0].def.kind = BitmapKind::Lossless2;
  cases[0].def.losslessFormat = 5;
  cases[0].def.width = 4000;
  cases[0].def.height = 4000;
  // 4000 * 4000 * 4 is 64,000,000 bytes declared, against four supplied.
  cases[0].def.data = zlibCompress({1, 2, 3, 4});
  cases[1].what = "pixels shorter than declared";
  cases[1].def.kind = BitmapKind::Lossless;
  cases[1].def.losslessFormat = 5;
  cases[1].def.width = 10;
  cases[1].def.height = 10;
  // 10 * 10 pixels of four bytes need 400 bytes; only 100 are there.
  cases[1].def.data = zlibCompress(std::vector<uint8_t>(100, 7));
  cases[2].what = "zero size";
  cases[2].def.kind = BitmapKind::Lossless;
  cases[2].def.losslessFormat = 5;
  cases[2].def.data = zlibCompress({1});
  cases[3].what = "unknown format";
  cases[3].def.kind = BitmapKind::Lossless;
  cases[3].def.losslessFormat = 9;
  cases[3].def.width = cases[3].def.height = 1;
  cases[3].def.data = zlibCompress({1, 2, 3, 4});
  cases[4].what = "not zlib";
  cases[4].def.kind = BitmapKind::Lossless2;
  cases[4].def.losslessFormat = 5;
  cases[4].def.width = cases[4].def.height = 1;
  cases[4].def.data = {1, 2, 3, 4, 5, 6};
  cases[5].what = "truncated JPEG";
  cases[5].def.kind = BitmapKind::Jpeg2;
  cases[5].def.data = jpeg(8, 8, 1, 2, 3);
  // Twenty bytes hold just the SOI marker and the 18-byte JFIF header, so the data stops before
  // any image size or scan.
  cases[5].def.data.resize(20);
  cases[6].what = "garbage image";
  cases[6].def.kind = BitmapKind::Jpeg3;
  cases[6].def.data = {0xFF, 0xD8, 0xFF, 0x00, 0x00};
  for (const Case& c : cases) {
    // Fresh outputs for each case, so that a reason or pixels left by an earlier one cannot
    // satisfy the checks.
    DecodedBitmap d;
    std::string error;
    EXPECT_FALSE(decodeBitmap(c.def, d, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(d.rgba.empty()) << c.what;
  }
}

TEST(BitmapDecoder, BadBitmapInAFillIsSkippedAndLoggedOnce) {
  GlFrame frame;
  REQUIRE_GL(frame);
  LogCapture log;
  swf::render::GlRenderer renderer;
  auto bitmap = std::make_shared<BitmapDef>();
  bitmap->id = 42;
  bitmap->kind = BitmapKind::Lossless2;
  bitmap->losslessFormat = 5;
  bitmap->width = 4000;
  bitmap->height = 4000;
  bitmap->data = zlibCompress({0, 0, 0, 0});
  FillStyle f;
  f.type = FillType::ClippedBitmap;
  f.bitmap = bitmap;
  f.matrix.a = f.matrix.d = 20;
  // Path styles count from 1: the bitmap fills 0..200 px and red fills 50..150 px, at 20 twips to
  // the pixel.
  auto shape = shapeOf({f, solid(255, 0, 0)},
                       {rectPath(0, 0, 4000, 4000, 1), rectPath(1000, 1000, 3000, 3000, 2)});
  // Two frames draw the same bad bitmap, yet the skip count checked afterwards must be 1.
  for (int i = 0; i < 2; ++i) {
    frame.clear();
    renderer.beginDisplay(frame.params());
    renderer.drawShape(*shape, Matrix(), ColorTransform(), 0);
    renderer.endDisplay();
  }
  frame.read();
  EXPECT_TRUE(log.contains("bitmap 42 not drawn")) << log.all();
  EXPECT_EQ(renderer.stats().skippedCharacters, 1u);
  EXPECT_TRUE(near(frame.at(10, 10), Pixel{255, 255, 255, 255}, 0));  // the bitmap part
  EXPECT_TRUE(near(frame.at(100, 100), Pixel{255, 0, 0, 255}, 0));    // the rest still drawn
}

TEST(BitmapDecoder, OutOfRangeStylesAndHugeCoordinatesDoNotStopTheShape) {
  GlFrame frame;
  REQUIRE_GL(frame);
  LogCapture log;
  swf::render::GlRenderer renderer;
  // Only style 1 exists, so the second rectangle's 7 is out of range. The third is 4,000,000,000
  // twips wide, more than a signed 32-bit difference can hold, and lies far above the view.
  auto shape =
      shapeOf({solid(255, 0, 0)}, {rectPath(1000, 1000, 3000, 3000, 1), rectPath(0, 0, 500, 500, 7),
                                   rectPath(-2000000000, -2000000000, 2000000000, -1999999000, 1)});
  shape->id = 9;
  frame.clear();
  renderer.beginDisplay(frame.params());
  renderer.drawShape(*shape, Matrix(), ColorTransform(), 0);
  renderer.endDisplay();
  frame.read();
  EXPECT_TRUE(log.contains("shape 9 has 1 out-of-range style")) << log.all();
  EXPECT_TRUE(near(frame.at(100, 100), Pixel{255, 0, 0, 255}, 0));
  // Pixel (10, 10) is about 200 twips in, inside the rectangle with the bad style, so it must stay
  // white.
  EXPECT_TRUE(near(frame.at(10, 10), Pixel{255, 255, 255, 255}, 0));
}

}  // namespace
