// Parses a whole SWF file into a MovieDef: header, dictionary, root and sprite timelines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/MovieDef.h"

namespace swf {

// Parses `size` bytes of a movie file (any of FWS, CWS, ZWS). Returns the definition, or null
// with `error` set to a one-line reason that names the tag and offset where it can. Never reads
// outside the buffer; allocations are bounded by the (capped) uncompressed size.
std::shared_ptr<MovieDef> parseMovie(const uint8_t* data, size_t size, std::string& error);
// The same for a file read into `file`, which it takes: a compressed file's bytes are let go
// once uncompressed, so the parsed model can reuse their memory.
std::shared_ptr<MovieDef> parseMovie(std::vector<uint8_t>&& file, std::string& error);

// The name of a tag code ("DefineShape3"), or "Tag<N>" for codes we do not know.
std::string tagName(uint16_t code);

}  // namespace swf
