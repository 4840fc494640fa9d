// Names from servers, archives and scripts made fit for a log line.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

// `text` with control and non-ASCII bytes as \xNN and quote and backslash escaped, cut after
// `maxBytes` bytes (then "..." follows): a hostile name can neither forge log lines nor flood them.
std::string printableText(const std::string& text, size_t maxBytes = 200);

}  // namespace engine
