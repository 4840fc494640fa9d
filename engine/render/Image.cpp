// Image decoding through libpng, libjpeg-turbo, libtiff and libwebp, and PNG encoding.
#include "engine/render/Image.h"

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"

namespace engine {
namespace {

// Files larger than this are not images we want to hold in memory whole.
constexpr size_t kMaxFileBytes = 64u * 1024u * 1024u;

// Decodes PNG, JPEG, TIFF and WebP into one tightly packed RGB or RGBA buffer with the top row
// first, and encodes that buffer as PNG. Data is recognised by its leading bytes, not by a file
// name, and handed to the matching decoder. The PNG, JPEG, TIFF, WebP and raw paths all go through
// allocate(), which enforces the size limits and sets the dimensions before pixels are written. A
// failed decode leaves the image cleared. The helpers at the top adapt libjpeg's error handling
// and libtiff's input to data in memory.
const char* formatName(Image::Format f) {
  switch (f) {
    case Image::Format::Png:
      return "PNG";
    case Image::Format::Jpeg:
      return "JPEG";
    case Image::Format::Tiff:
      return "TIFF";
    case Image::Format::WebP:
      return "WebP";
    case Image::Format::Unknown:
      break;
  }
  return "unknown";
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back out.
struct JpegError {
  // Must stay the first member: libjpeg keeps a pointer to mgr, and jpegErrorExit() casts that
  // pointer back to the whole JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  // Lands at the setjmp in decodeJpeg(), which then returns 1. The message was formatted before
  // the jump, so it can be logged there.
  longjmp(err->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// libtiff reads from memory through these client procedures.
struct TiffMemory {
  // Borrowed from the caller of decodeTiff() and not freed here; it has to outlive the TIFF
  // handle.
  const unsigned char* data;
  tsize_t size;
  toff_t pos;
};

tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TiffMemory*>(h);
  if (n < 0) return 0;
  // Bytes left to read, or 0 when the position is past the end. With size 100 and position 90, a
  // request for 20 bytes returns 10.
  toff_t left = m->pos < static_cast<toff_t>(m->size) ? m->size - m->pos : 0;
  tsize_t count = static_cast<toff_t>(n) > left ? static_cast<tsize_t>(left) : n;
  if (count > 0) std::memcpy(buf, m->data + m->pos, static_cast<size_t>(count));
  m->pos += static_cast<toff_t>(count);
  return count;
}
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TiffMemory*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? static_cast<toff_t>(m->size) : 0;
  // toff_t is unsigned, so a negative offset arrives as a huge value and the sum wraps to the
  // right place: size 100 with SEEK_END and -8 gives 92.
  toff_t next = base + off;
  // Seeking past the end is allowed; reads there return nothing.
  m->pos = next;
  return m->pos;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<toff_t>(static_cast<TiffMemory*>(h)->size); }
// Returning 0 says that mapping is not available, so libtiff reads through tiffRead().
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

void tiffLogError(const char* module, const char* fmt, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, fmt, args);
  log("Image: TIFF error in %s: %s", module ? module : "?", line);
}

}  // namespace

Image* Image::create() {
  auto* image = new Image();
  image->autorelease();
  return image;
}

Image* Image::createWithFile(const std::string& path) {
  auto* image = new Image();
  if (!image->initWithImageFile(path)) {
    // A failed image is released at once, while a good one goes to the autorelease pool, so a
    // caller that keeps it must retain it.
    image->release();
    return nullptr;
  }
  image->autorelease();
  return image;
}

void Image::clear() {
  pixels_.clear();
  pixels_.shrink_to_fit();
  width_ = height_ = 0;
  hasAlpha_ = false;
  format_ = Format::Unknown;
}

bool Image::allocate(int width, int height, bool alpha, const char* what) {
  // Multiplies in 64 bits so that two large sides cannot overflow int before the comparison. Zero
  // and negative sides are refused too, which decodeTiff() relies on when a size tag is absent.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<int64_t>(width) * height > kMaxPixels) {
    log("Image: %s size %dx%d refused (limit %d per side, %lld pixels)", what, width, height,
        kMaxSide, static_cast<long long>(kMaxPixels));
    return false;
  }
  width_ = width;
  height_ = height;
  hasAlpha_ = alpha;
  // Three or four bytes per pixel, zero-filled: 640 x 1110 with alpha takes 2,841,600 bytes.
  pixels_.assign(static_cast<size_t>(width) * height * (alpha ? 4 : 3), 0);
  return true;
}

Image::Format Image::detectFormat(const unsigned char* d, size_t n) {
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!d) return Format::Unknown;
  // Each test checks the length before touching the bytes, so short data falls through to Unknown.
  if (n >= 8 && std::memcmp(d, png, 8) == 0) return Format::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Format::Jpeg;
  // The two TIFF byte orders: "II" stores 42 with the low byte first, "MM" with the high byte
  // first.
  if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                 (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42)))
    return Format::Tiff;
  // Bytes 4 to 7 hold the RIFF chunk size, which varies from file to file and is skipped.
  if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0)
    return Format::WebP;
  return Format::Unknown;
}

bool Image::initWithImageData(const unsigned char* data, size_t length) {
  clear();
  Format format = detectFormat(data, length);
  bool ok = false;
  switch (format) {
    case Format::Png:
      ok = decodePng(data, length);
      break;
    case Format::Jpeg:
      ok = decodeJpeg(data, length);
      break;
    case Format::Tiff:
      ok = decodeTiff(data, length);
      break;
    case Format::WebP:
      ok = decodeWebp(data, length);
      break;
    case Format::Unknown:
      log("Image: unknown image format (%zu bytes)", length);
      return false;
  }
  if (!ok) {
    // A decoder may fail after allocate() has set the size and buffer, so the half-filled result
    // is dropped.
    clear();
    log("Image: cannot decode %s data (%zu bytes)", formatName(format), length);
    return false;
  }
  format_ = format;
  return true;
}

bool Image::initWithImageFile(const std::string& path) {
  clear();
  // Through the file utilities' source, so images packed in an archive load as well as files.
  const std::vector<unsigned char> bytes = FileUtils::getInstance()->getDataFromFile(path);
  // An empty file and one that could not be read look the same here; both are reported as not
  // opened.
  if (bytes.empty()) {
    log("Image: cannot open %s", path.c_str());
    return false;
  }
  if (bytes.size() > kMaxFileBytes) {
    log("Image: %s is too large or unreadable", path.c_str());
    return false;
  }
  if (!initWithImageData(bytes.data(), bytes.size())) {
    log("Image: %s is not a decodable image", path.c_str());
    return false;
  }
  return true;
}

// The source must hold width x height x 4 bytes, or x 3 without alpha, with no row padding. It
// must not point into this image's own buffer, which is emptied before the copy. The format stays
// Unknown.
bool Image::initWithRawData(const unsigned char* pixels, int width, int height, bool alpha) {
  clear();
  if (!pixels || !allocate(width, height, alpha, "raw")) return false;
  std::memcpy(pixels_.data(), pixels, pixels_.size());
  return true;
}

uint32_t Image::pixelAt(int x, int y) const {
  // Coordinates outside the image give 0, the same value as a fully transparent black pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const unsigned char* p =
      pixels_.data() + (static_cast<size_t>(y) * width_ + x) * getBytesPerPixel();
  uint32_t a = hasAlpha_ ? p[3] : 255;
  // Packs red into the highest byte and alpha into the lowest, so opaque red is 0xFF0000FF. Images
  // without alpha report 255.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | a;
}

bool Image::decodePng(const unsigned char* data, size_t length) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, length)) {
    log("Image: PNG header: %s", png.message);
    return false;
  }
  // Palette images are expanded to RGBA as well, whether or not their palette has transparent
  // entries.
  bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0 || (png.format & PNG_FORMAT_FLAG_COLORMAP);
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The sides are compared as unsigned values first, since a huge one could turn negative in the
  // cast to int.
  if (png.width > static_cast<png_uint_32>(kMaxSide) ||
      png.height > static_cast<png_uint_32>(kMaxSide) ||
      !allocate(static_cast<int>(png.width), static_cast<int>(png.height), alpha, "PNG")) {
    png_image_free(&png);
    return false;
  }
  // A row stride of 0 means tightly packed rows, top row first, which is the layout allocate()
  // sized the buffer for.
  if (!png_image_finish_read(&png, nullptr, pixels_.data(), 0, nullptr)) {
    log("Image: PNG data: %s", png.message);
    png_image_free(&png);
    return false;
  }
  return true;
}

bool Image::decodeJpeg(const unsigned char* data, size_t length) {
  // Nothing with a destructor may be created between setjmp and the last libjpeg call.
  jpeg_decompress_struct info;
  JpegError err;
  // Zeroed so that jpeg_destroy_decompress is harmless even if jpeg_create_decompress is what
  // fails.
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegQuiet;
  err.message[0] = '\0';
  // Returns 0 on the first pass; a fatal libjpeg error comes back here with 1 and leaves through
  // this branch.
  if (setjmp(err.jump)) {
    log("Image: JPEG: %s", err.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
  jpeg_read_header(&info, TRUE);
  // Set between reading the header, which fills in a default, and starting decompression, which
  // acts on it.
  info.out_color_space = JCS_RGB;
  if (info.image_width > static_cast<JDIMENSION>(kMaxSide) ||
      info.image_height > static_cast<JDIMENSION>(kMaxSide) ||
      !allocate(static_cast<int>(info.image_width), static_cast<int>(info.image_height), false,
                "JPEG")) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  // The row loop writes into a buffer sized for three bytes per pixel at the header's dimensions,
  // so any other output shape has to stop here.
  if (info.output_components != 3 || info.output_width != static_cast<JDIMENSION>(width_) ||
      info.output_height != static_cast<JDIMENSION>(height_)) {
    log("Image: JPEG output of %d components not supported", info.output_components);
    jpeg_destroy_decompress(&info);
    return false;
  }
  const size_t stride = static_cast<size_t>(width_) * 3;
  // libjpeg advances output_scanline itself with each row read. For a width of 10, row 2 starts at
  // byte 60.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels_.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool Image::decodeTiff(const unsigned char* data, size_t length) {
  // libtiff's handlers are global to the process, so this also affects other users of the library.
  TIFFSetErrorHandler(tiffLogError);
  TIFFSetWarningHandler(nullptr);
  TiffMemory mem{data, static_cast<tsize_t>(length), 0};
  TIFF* tif = TIFFClientOpen("memory", "rm", &mem, tiffRead, tiffWrite, tiffSeek, tiffClose,
                             tiffSize, tiffMap, tiffUnmap);
  if (!tif) return false;
  uint32_t w = 0, h = 0;
  uint16_t samples = 0, extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  // The buffer starts as RGBA because libtiff's reader delivers alpha for every pixel; it is
  // reduced further down if the file has none.
  if (w > static_cast<uint32_t>(kMaxSide) || h > static_cast<uint32_t>(kMaxSide) ||
      !allocate(static_cast<int>(w), static_cast<int>(h), true, "TIFF")) {
    TIFFClose(tif);
    return false;
  }
  // libtiff's RGBA reader converts every photometric kind it knows to ABGR-in-uint32 rows.
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // Asks for the top row first, whatever orientation the file stores. The last argument, 0, lets
  // libtiff carry on after a read error instead of stopping.
  int ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(tif);
  if (!ok) return false;
  unsigned char* out = pixels_.data();
  for (uint32_t px : raster) {
    *out++ = static_cast<unsigned char>(TIFFGetR(px));
    *out++ = static_cast<unsigned char>(TIFFGetG(px));
    *out++ = static_cast<unsigned char>(TIFFGetB(px));
    *out++ = static_cast<unsigned char>(TIFFGetA(px));
  }
  if (extra == 0) {
    // No alpha samples in the file: keep it as RGB.
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    // Drops each fourth byte: pixel 5 moves from bytes 20 to 22 to bytes 15 to 17.
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i)
      std::memcpy(&rgb[i * 3], &pixels_[i * 4], 3);
    pixels_.swap(rgb);
    hasAlpha_ = false;
  }
  (void)samples;
  return true;
}

bool Image::decodeWebp(const unsigned char* data, size_t length) {
  WebPBitstreamFeatures features;
  // The header alone gives the size and alpha flag, so the buffer can be allocated before the
  // decoder writes straight into it.
  if (WebPGetFeatures(data, length, &features) != VP8_STATUS_OK) return false;
  bool alpha = features.has_alpha != 0;
  if (!allocate(features.width, features.height, alpha, "WebP")) return false;
  const int stride = width_ * (alpha ? 4 : 3);
  // The buffer size is passed along so that libwebp returns null instead of writing past the end.
  uint8_t* out = alpha ? WebPDecodeRGBAInto(data, length, pixels_.data(), pixels_.size(), stride)
                       : WebPDecodeRGBInto(data, length, pixels_.data(), pixels_.size(), stride);
  return out != nullptr;
}

bool Image::encodePNG(std::vector<unsigned char>& out) const {
  out.clear();
  if (isEmpty()) {
    log("Image: nothing to encode");
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width_);
  png.height = static_cast<png_uint_32>(height_);
  png.format = hasAlpha_ ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first of two passes works out the size needed without storing any output.
  if (!png_image_write_get_memory_size(png, size, 0, pixels_.data(), 0, nullptr)) {
    log("Image: PNG encode: %s", png.message);
    return false;
  }
  out.resize(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels_.data(), 0, nullptr)) {
    log("Image: PNG encode: %s", png.message);
    out.clear();
    return false;
  }
  // The write stores the actual byte count in size, so the vector is cut to the finished file.
  out.resize(size);
  return true;
}

bool Image::saveToPNG(const std::string& path) const {
  std::vector<unsigned char> bytes;
  // Encoding comes before the file is opened, because opening truncates it; a failed encode leaves
  // an existing file as it was.
  if (!encodePNG(bytes)) return false;
  std::ofstream outFile(path, std::ios::binary | std::ios::trunc);
  if (!outFile || !outFile.write(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<std::streamsize>(bytes.size()))) {
    log("Image: cannot write %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace engine
