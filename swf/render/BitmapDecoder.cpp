// Decodes SWF bitmap characters into premultiplied RGBA.
#include "swf/render/BitmapDecoder.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace swf {
namespace render {

namespace {

// zlib cannot expand data by more than about 1032:1; a declared size beyond that is a lie.
constexpr uint64_t kMaxInflateRatio = 1040;

// Every decoder passes its dimensions through here before sizing a pixel buffer. With both sides
// at most 4096, the largest RGBA buffer is 4096 x 4096 x 4 = 67,108,864 bytes, so the later size
// products fit even a 32-bit size_t.
bool checkSize(uint64_t width, uint64_t height, std::string& error) {
  if (width == 0 || height == 0) {
    error = "empty bitmap (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    return false;
  }
  if (width > uint64_t(kMaxBitmapSide) || height > uint64_t(kMaxBitmapSide)) {
    error = "bitmap " + std::to_string(width) + "x" + std::to_string(height) + " too large";
    return false;
  }
  return true;
}

// Inflates exactly `expected` bytes (more is ignored, less is an error).
bool inflateExactly(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out,
                    std::string& error) {
  // Runs before the allocation below, so a few bytes of input cannot claim a huge buffer. For
  // example, 100 compressed bytes allow at most 100 * 1040 + 64 = 104,064 bytes of output.
  if (uint64_t(size) * kMaxInflateRatio + 64 < expected) {
    error = "declared size needs " + std::to_string(expected) + " bytes but only " +
            std::to_string(size) + " compressed bytes are there";
    return false;
  }
  out.assign(expected, 0);
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) {
    error = "zlib init failed";
    return false;
  }
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = uInt(size);
  zs.next_out = out.data();
  zs.avail_out = uInt(expected);
  // The loop ends when the output is full, the stream ends or zlib reports an error. Only the byte
  // count decides success, so rc just adds detail to the message.
  int rc = Z_OK;
  while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_NO_FLUSH);
  size_t got = expected - zs.avail_out;
  inflateEnd(&zs);
  if (got < expected) {
    error = "pixel data ends after " + std::to_string(got) + " of " + std::to_string(expected) +
            " bytes" + (rc != Z_STREAM_END && rc != Z_OK ? " (corrupt zlib data)" : "");
    out.clear();
    return false;
  }
  return true;
}

// Each format inflates its whole payload into raw first and sizes out.rgba only once that
// succeeds, so a failure leaves out untouched. Width and height are set last, after the pixels are
// complete.
bool decodeLossless(const BitmapDef& def, DecodedBitmap& out, std::string& error) {
  const bool alpha = def.kind == BitmapKind::Lossless2;
  const uint32_t w = def.width, h = def.height;
  if (!checkSize(w, h, error)) return false;
  std::vector<uint8_t> raw;
  // Writes one premultiplied pixel. Straight colour is scaled with rounding: r = 200 at a = 128
  // gives (25600 + 127) / 255 = 100. Colour already premultiplied is only clamped, so the same
  // input gives 128.
  auto premul = [](uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool isPremul) {
    if (isPremul) {
      // Premultiplied in the file; a colour above its alpha is corrupt and would over-brighten.
      p[0] = std::min(r, a);
      p[1] = std::min(g, a);
      p[2] = std::min(b, a);
    } else {
      p[0] = uint8_t((r * a + 127) / 255);
      p[1] = uint8_t((g * a + 127) / 255);
      p[2] = uint8_t((b * a + 127) / 255);
    }
    p[3] = a;
  };
  switch (def.losslessFormat) {
    case 3: {
      // A table size of 0 stands for the full 256 entries.
      const size_t entries = def.colorTableSize ? def.colorTableSize : 256;
      const size_t entrySize = alpha ? 4 : 3;
      // Index rows are padded to a multiple of 4 bytes, so a width of 5 takes 8 bytes per row. The
      // colour table precedes the rows in the same zlib stream and has no padding of its own.
      const size_t stride = (w + 3) & ~size_t(3);
      if (!inflateExactly(def.data.data(), def.data.size(), entries * entrySize + stride * h, raw,
                          error))
        return false;
      uint8_t table[256][4] = {};
      // Premultiplying the table once lets the pixel loop copy finished colours. Entries are
      // stored R G B, with A last when there is alpha, unlike the alpha-first pixels of format 5.
      for (size_t i = 0; i < entries && i < 256; ++i) {
        const uint8_t* e = &raw[i * entrySize];
        premul(table[i], e[0], e[1], e[2], alpha ? e[3] : 255, alpha);
      }
      out.rgba.resize(size_t(w) * h * 4);
      const uint8_t* pix = raw.data() + entries * entrySize;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          uint8_t idx = pix[y * stride + x];
          // Indices past the table are transparent black rather than read past it.
          const uint8_t* c = idx < entries ? table[idx] : table[255];
          uint8_t* d = &out.rgba[(size_t(y) * w + x) * 4];
          if (idx < entries)
            std::memcpy(d, c, 4);
          else
            std::memset(d, 0, 4);
        }
      break;
    }
    case 4: {
      if (alpha) {
        error = "15-bit pixels are not allowed in DefineBitsLossless2";
        return false;
      }
      // Two bytes per pixel, with rows padded to 4 bytes: a width of 3 needs 6 bytes and takes 8.
      const size_t stride = (size_t(w) * 2 + 3) & ~size_t(3);
      if (!inflateExactly(def.data.data(), def.data.size(), stride * h, raw, error)) return false;
      out.rgba.resize(size_t(w) * h * 4);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t* s = &raw[y * stride + x * 2];
          unsigned v = (unsigned(s[0]) << 8) | s[1];  // 0RRRRRGG GGGBBBBB, big-endian bits
          // Stretches 5 bits to the full 8-bit range, so 31 becomes 255 and 16 becomes 131.
          uint8_t r = uint8_t(((v >> 10) & 31) * 255 / 31);
          uint8_t g = uint8_t(((v >> 5) & 31) * 255 / 31);
          uint8_t b = uint8_t((v & 31) * 255 / 31);
          premul(&out.rgba[(size_t(y) * w + x) * 4], r, g, b, 255, false);
        }
      break;
    }
    case 5: {
      // Pixels of 4 bytes keep rows aligned by themselves, so there is no stride to work out.
      if (!inflateExactly(def.data.data(), def.data.size(), size_t(w) * h * 4, raw, error))
        return false;
      out.rgba.resize(size_t(w) * h * 4);
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t* s = &raw[i * 4];  // A (or reserved) R G B
        premul(&out.rgba[i * 4], s[1], s[2], s[3], alpha ? s[0] : 255, alpha);
      }
      break;
    }
    default:
      error = "unknown lossless format " + std::to_string(def.losslessFormat);
      return false;
  }
  out.width = int(w);
  out.height = int(h);
  return true;
}

// --- JPEG through libjpeg-turbo ---

struct JpegError {
  // Must stay the first member: libjpeg only holds a pointer to mgr, and jpegErrorExit casts that
  // pointer back to the whole JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return to it. The text is formatted before the jump
// because the setjmp branch destroys cinfo.
void jpegErrorExit(j_common_ptr cinfo) {
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}
// Drops libjpeg's warnings and trace messages; decoding carries on after them.
void jpegQuiet(j_common_ptr, int) {}

// Old tools wrote an extra EOI/SOI pair (FF D9 FF D8) before the real start of image.
void stripBogusHeader(const uint8_t*& data, size_t& size) {
  // The size test comes first, so null tables with size 0 are never dereferenced.
  if (size >= 4 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8) {
    data += 4;
    size -= 4;
  }
}

// Decodes into RGBA with alpha 255. `tables` (may be empty) is a tables-only JPEG stream read
// first, as DefineBits needs. Plain function with no destructors between setjmp and longjmp.
bool decodeJpegData(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size,
                    DecodedBitmap& out, std::string& error) {
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  std::memset(&jerr, 0, sizeof jerr);
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = jpegErrorExit;
  jerr.mgr.emit_message = jpegQuiet;
  // Set before setjmp and not changed afterwards, so its value is still defined when longjmp lands
  // in the error branch.
  std::vector<uint8_t>* pixels = &out.rgba;
  if (setjmp(jerr.jump)) {
    error = std::string("JPEG data: ") + jerr.message;
    jpeg_destroy_decompress(&cinfo);
    pixels->clear();
    return false;
  }
  jpeg_create_decompress(&cinfo);
  stripBogusHeader(tables, tablesSize);
  if (tablesSize > 0) {
    jpeg_mem_src(&cinfo, const_cast<uint8_t*>(tables), static_cast<unsigned long>(tablesSize));
    jpeg_read_header(&cinfo, FALSE);  // tables only; kept for the image that follows
  }
  stripBogusHeader(data, size);
  // Replaces the source on the same cinfo, which keeps the quantization and Huffman tables read
  // from the first stream.
  jpeg_mem_src(&cinfo, const_cast<uint8_t*>(data), static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    error = "JPEG data has no image";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (!checkSize(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Has to come after jpeg_read_header, which sets a default output colour space, and before
  // jpeg_start_decompress, which acts on it. This libjpeg-turbo format fills the alpha byte with
  // 255.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const size_t w = cinfo.output_width, h = cinfo.output_height;
  pixels->assign(w * h * 4, 0);
  // jpeg_read_scanlines advances output_scanline, which both selects the destination row and ends
  // the loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels->data() + size_t(cinfo.output_scanline) * w * 4;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.width = int(w);
  out.height = int(h);
  return true;
}

// --- PNG payloads (DefineBitsJPEG2/3 from version 8) through libpng ---

bool decodePng(const uint8_t* data, size_t size, DecodedBitmap& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    error = std::string("PNG data: ") + image.message;
    return false;
  }
  if (!checkSize(image.width, image.height, error)) {
    png_image_free(&image);
    return false;
  }
  // Set before PNG_IMAGE_SIZE, which derives the byte count from the format: a 10x10 image in RGBA
  // needs 400 bytes.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    error = std::string("PNG data: ") + image.message;
    out.rgba.clear();
    png_image_free(&image);
    return false;
  }
  out.width = int(image.width);
  out.height = int(image.height);
  // libpng's 8-bit RGBA output has straight alpha, so colour is multiplied here to match the other
  // decoders.
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    unsigned a = out.rgba[i + 3];
    for (int c = 0; c < 3; ++c) out.rgba[i + c] = uint8_t((out.rgba[i + c] * a + 127) / 255);
  }
  return true;
}

bool startsWith(const std::vector<uint8_t>& d, std::initializer_list<uint8_t> magic) {
  if (d.size() < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), d.begin());
}

}  // namespace

// The lossless kinds are chosen by the tag, the rest by their leading bytes, so a PNG is
// recognised under any JPEG kind. A PNG brings its own alpha, and def.alphaData is not consulted
// for it.
bool decodeBitmap(const BitmapDef& def, DecodedBitmap& out, std::string& error) {
  out = DecodedBitmap();
  if (def.kind == BitmapKind::Lossless || def.kind == BitmapKind::Lossless2)
    return decodeLossless(def, out, error);

  if (startsWith(def.data, {0x89, 'P', 'N', 'G'}))
    return decodePng(def.data.data(), def.data.size(), out, error);
  if (startsWith(def.data, {'G', 'I', 'F', '8'})) {
    error = "GIF payloads are not supported";
    return false;
  }
  const std::vector<uint8_t>* tables =
      def.kind == BitmapKind::Jpeg ? def.jpegTables.get() : nullptr;
  if (!decodeJpegData(tables ? tables->data() : nullptr, tables ? tables->size() : 0,
                      def.data.data(), def.data.size(), out, error))
    return false;
  if ((def.kind == BitmapKind::Jpeg3 || def.kind == BitmapKind::Jpeg4) && !def.alphaData.empty()) {
    std::vector<uint8_t> alpha;
    std::string alphaError;
    // The alpha plane holds one byte per pixel, and its size comes from the decoded JPEG, so the
    // JPEG has to be decoded first.
    size_t n = size_t(out.width) * out.height;
    // On this path the function returns true with error filled in, so a non-empty error does not
    // by itself mean failure.
    if (!inflateExactly(def.alphaData.data(), def.alphaData.size(), n, alpha, alphaError)) {
      // A broken alpha plane leaves the picture opaque rather than losing it.
      error = "alpha plane: " + alphaError;
      return true;
    }
    for (size_t i = 0; i < n; ++i) {
      unsigned a = alpha[i];
      uint8_t* p = &out.rgba[i * 4];
      // JPEG colour is still straight at this point; 200 under an alpha of 64 becomes (12800 +
      // 127) / 255 = 50.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
      p[3] = uint8_t(a);
    }
  }
  return true;
}

}  // namespace render
}  // namespace swf
