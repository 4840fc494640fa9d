// Turns a whole SWF file into its uncompressed form (FWS as is, CWS through zlib, ZWS through
// LZMA).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "swf/parse/MovieDef.h"

namespace swf {

// Movies larger than this once uncompressed are refused, whatever their header says: a bound on
// what a small compressed file can make us allocate.
constexpr size_t kMaxMovieBytes = 32u << 20;

// Reads the 8-byte signature, version and length. For CWS and ZWS writes into `out` the complete
// uncompressed file (8-byte header included, so offsets match the file's own); for FWS leaves
// `out` empty, the first fileLength bytes of `data` being the movie already. Sets
// header.compression, version and fileLength. False with `error` set on a file that is not a
// movie, is truncated, does not decompress, or is larger than kMaxMovieBytes.
bool decompressMovie(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                     MovieHeader& header, std::string& error);

}  // namespace swf
