// Decompression of CWS (zlib) and ZWS (LZMA) movies with a bounded output size.
#include "swf/parse/Decompress.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace swf {
namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The output grows as data arrives instead of trusting the header's length up front, so a
// short file that claims a large movie costs little before it is found out. It starts at what
// the compressed size makes likely (eight times it, typical movies inflate by two to four), so
// an honest movie is inflated into one buffer.
class GrowingOutput {
 public:
  // Bytes go after the `offset` bytes already in `out`, up to `limit` of them.
  GrowingOutput(std::vector<uint8_t>& out, size_t offset, size_t limit, size_t compressedSize)
      : out_(out), offset_(offset), limit_(limit) {
    const size_t likely = compressedSize < (SIZE_MAX >> 4) ? compressedSize * 8 : SIZE_MAX;
    out_.resize(offset_ + std::min(limit_, std::max<size_t>(65536, likely)));
  }
  size_t produced() const { return produced_; }
  bool full() const { return produced_ == limit_; }
  // Room for the next step: a pointer and a size, growing the buffer when it is used up.
  uint8_t* room(size_t& size) {
    size_t have = out_.size() - offset_;
    if (produced_ == have && have < limit_) {
      size_t next = have < 65536 ? 65536 : have * 2;
      out_.resize(offset_ + (next < limit_ ? next : limit_));
    }
    size = out_.size() - offset_ - produced_;
    return out_.data() + offset_ + produced_;
  }
  void advance(size_t n) { produced_ += n; }

 private:
  std::vector<uint8_t>& out_;
  size_t offset_;
  size_t limit_;
  size_t produced_ = 0;
};

bool inflateBody(const uint8_t* in, size_t inSize, GrowingOutput& out, std::string& error) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) {
    error = "zlib initialisation failed";
    return false;
  }
  size_t inPos = 0;
  int rc = Z_OK;
  uint8_t spare = 0;  // output once the buffer is full: any byte landing here means the header lied
  // zlib counts in uInt; feed large buffers in slices. The stream must end (its checksum
  // included) exactly when the header's length is reached.
  for (;;) {
    const size_t kSlice = 1u << 30;
    size_t inChunk = inSize - inPos < kSlice ? inSize - inPos : kSlice;
    bool full = out.full();
    size_t roomSize = 0;
    uint8_t* room = full ? &spare : out.room(roomSize);
    size_t outChunk = full ? 1 : (roomSize < kSlice ? roomSize : kSlice);
    zs.next_in = const_cast<Bytef*>(in + inPos);
    zs.avail_in = static_cast<uInt>(inChunk);
    zs.next_out = room;
    zs.avail_out = static_cast<uInt>(outChunk);
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t used = inChunk - zs.avail_in;
    inPos += used;
    size_t made = outChunk - zs.avail_out;
    if (full && made > 0) {
      error = "compressed data is longer than the header's length";
      rc = Z_DATA_ERROR;
      break;
    }
    out.advance(made);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK && (made > 0 || used > 0)) continue;
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      error = "truncated: the zlib stream ends after " + std::to_string(out.produced() + 8) +
              " bytes of the movie";
    } else {
      error = std::string("zlib data error: ") + (zs.msg ? zs.msg : "corrupt stream");
    }
    break;
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// ZWS layout: "ZWS", version, length, compressed length (4), LZMA properties (5), LZMA data.
bool lzmaBody(const uint8_t* in, size_t inSize, GrowingOutput& out, size_t outSize,
              std::string& error) {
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
  filters[1].options = nullptr;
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
  bool ok = true;
  // An end marker is optional once every byte is out: writers differ there.
  while (!out.full()) {
    size_t roomSize = 0;
    ls.next_out = out.room(roomSize);
    ls.avail_out = roomSize;
    lzma_ret rc = lzma_code(&ls, LZMA_FINISH);
    out.advance(roomSize - ls.avail_out);
    if (rc == LZMA_STREAM_END) break;
    if (rc == LZMA_OK) continue;
    if (rc == LZMA_BUF_ERROR) break;  // input ran out: reported as truncation by the caller
    error = "LZMA data error";
    ok = false;
    break;
  }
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
    return true;  // nothing to inflate: the caller reads `data` itself
  }
  out.resize(8);
  std::memcpy(out.data(), data, 8);
  GrowingOutput sink(out, 8, total - 8, size - 8);
  bool ok = header.compression == Compression::Zlib
                ? inflateBody(data + 8, size - 8, sink, error)
                : lzmaBody(data + 8, size - 8, sink, total - 8, error);
  if (!ok) {
    out.clear();
    return false;
  }
  if (sink.produced() < total - 8) {
    error = "truncated: header says " + std::to_string(total) +
            " bytes uncompressed, stream gives " + std::to_string(sink.produced() + 8);
    out.clear();
    return false;
  }
  return true;
}

}  // namespace swf
