// printableText: escaping of outside names for the log.
#include "engine/network/PrintableText.h"

namespace engine {

// Copies the text byte by byte into a new string, so the limit counts input bytes, not output. A
// newline becomes the four characters \x0a, and each byte of a UTF-8 sequence is escaped on its
// own.
std::string printableText(const std::string& text, size_t maxBytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < text.size() && i < maxBytes; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (text.size() > maxBytes) shown += "...";
  return shown;
}

}  // namespace engine
