// Decompression of CWS (zlib) and ZWS (LZMA) movies with a bounded output size.
#include "swf/parse/Decompress.h"

#include <lzma.h>
#include <zlib.h>

#include <cstring>

namespace swf {
namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool inflateBody(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t& produced,
                 std::string& error) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) {
    error = "zlib initialisation failed";
    return false;
  }
  size_t inPos = 0;
  produced = 0;
  int rc = Z_OK;
  uint8_t spare = 0;  // output once `out` is full: any byte landing here means the header lied
  // zlib counts in uInt; feed large buffers in slices. The stream must end (its checksum
  // included) exactly when the header's length is reached.
  for (;;) {
    const size_t kSlice = 1u << 30;
    size_t inChunk = inSize - inPos < kSlice ? inSize - inPos : kSlice;
    bool full = produced == outSize;
    size_t outChunk = full ? 1 : (outSize - produced < kSlice ? outSize - produced : kSlice);
    zs.next_in = const_cast<Bytef*>(in + inPos);
    zs.avail_in = static_cast<uInt>(inChunk);
    zs.next_out = full ? &spare : out + produced;
    zs.avail_out = static_cast<uInt>(outChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    inPos += inChunk - zs.avail_in;
    size_t made = outChunk - zs.avail_out;
    if (full && made > 0) {
      error = "compressed data is longer than the header's length";
      rc = Z_DATA_ERROR;
      break;
    }
    produced += made;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK && (made > 0 || inChunk - zs.avail_in > 0)) continue;
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      error = "truncated: the zlib stream ends after " + std::to_string(produced + 8) +
              " of the header's " + std::to_string(outSize + 8) + " bytes";
    } else {
      error = std::string("zlib data error: ") + (zs.msg ? zs.msg : "corrupt stream");
    }
    break;
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// ZWS layout: "ZWS", version, length, compressed length (4), LZMA properties (5), LZMA data.
bool lzmaBody(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t& produced,
              std::string& error) {
  produced = 0;
  if (inSize < 9) {
    error = "truncated LZMA header";
    return false;
  }
  const uint8_t* props = in + 4;
  lzma_options_lzma opts;
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, props, 5) != LZMA_OK) {
    error = "invalid LZMA properties";
    return false;
  }
  std::memcpy(&opts, filters[0].options, sizeof opts);
  free(filters[0].options);
  // The dictionary never needs to be larger than the output; a lying property must not make
  // the decoder allocate gigabytes.
  uint32_t needed = outSize < 4096 ? 4096 : static_cast<uint32_t>(outSize);
  if (opts.dict_size > needed) opts.dict_size = needed;
  filters[0].options = &opts;
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&ls, filters) != LZMA_OK) {
    error = "LZMA initialisation failed";
    return false;
  }
  ls.next_in = in + 9;
  ls.avail_in = inSize - 9;
  ls.next_out = out;
  ls.avail_out = outSize;
  bool ok = true;
  while (ls.avail_out > 0) {
    lzma_ret rc = lzma_code(&ls, LZMA_FINISH);
    if (rc == LZMA_STREAM_END) break;
    if (rc == LZMA_OK) continue;
    if (rc == LZMA_BUF_ERROR) break;  // input ran out: reported as truncation below
    error = "LZMA data error";
    ok = false;
    break;
  }
  produced = outSize - ls.avail_out;
  lzma_end(&ls);
  return ok;
}

}  // namespace

bool decompressMovie(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                     MovieHeader& header, std::string& error) {
  out.clear();
  if (size < 8) {
    error = "not an SWF movie: file shorter than its 8-byte header";
    return false;
  }
  if (data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C' && data[0] != 'Z')) {
    error = "not an SWF movie: bad signature";
    return false;
  }
  header.compression = data[0] == 'F'   ? Compression::None
                       : data[0] == 'C' ? Compression::Zlib
                                        : Compression::Lzma;
  header.version = data[3];
  header.fileLength = le32(data + 4);
  if (header.fileLength < 8 + 5) {  // header plus the smallest frame rectangle and counts
    error = "header length " + std::to_string(header.fileLength) + " is too small";
    return false;
  }
  if (header.fileLength > kMaxMovieBytes) {
    error = "movie of " + std::to_string(header.fileLength) + " bytes exceeds the limit of " +
            std::to_string(kMaxMovieBytes);
    return false;
  }
  size_t total = header.fileLength;
  if (header.compression == Compression::None) {
    if (size < total) {
      error = "truncated: header says " + std::to_string(total) + " bytes, file has " +
              std::to_string(size);
      return false;
    }
    out.assign(data, data + total);
    return true;
  }
  // Allocate what the header declares (capped above) and fill it; a short stream is truncation.
  out.resize(total);
  std::memcpy(out.data(), data, 8);
  size_t produced = 0;
  bool ok = header.compression == Compression::Zlib
                ? inflateBody(data + 8, size - 8, out.data() + 8, total - 8, produced, error)
                : lzmaBody(data + 8, size - 8, out.data() + 8, total - 8, produced, error);
  if (!ok) {
    out.clear();
    return false;
  }
  if (produced < total - 8) {
    error = "truncated: header says " + std::to_string(total) +
            " bytes uncompressed, stream gives " + std::to_string(produced + 8);
    out.clear();
    return false;
  }
  return true;
}

}  // namespace swf
