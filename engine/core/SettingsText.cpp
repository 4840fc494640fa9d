// Escaping and parsing of the settings store's key=value lines.
#include "engine/core/SettingsText.h"

#include "engine/base/Log.h"

namespace engine {
namespace {

// Turns a map of settings into text and back. Formatting writes the header and one escaped pair
// per line; parsing splits at line feeds, skips empty and '#' lines and unescapes the rest. The
// two sides must change together: parseLine() rejects an escape it does not know, so a new one in
// appendEscaped() needs a case there.
const char kHeader[] = "# engine settings 1";

void appendEscaped(std::string& out, const std::string& text, bool isKey) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':
        // Key "a=b" with value "c=d" becomes a\=b=c=d, and the reader splits at the first bare
        // '='.
        out += isKey ? "\\=" : "=";
        break;
      case '#':
        // Only where a reader would take the line for a comment.
        out += isKey && i == 0 ? "\\#" : "#";
        break;
      default:
        out += c;
    }
  }
}

// Parses one "key=value" line; false when it is malformed.
bool parseLine(const std::string& line, std::string* key, std::string* value) {
  key->clear();
  value->clear();
  std::string* out = key;
  bool seenEquals = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      // A backslash with nothing after it makes the line malformed.
      if (++i >= line.size()) return false;
      switch (line[i]) {
        case '\\':
          *out += '\\';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case '=':
          *out += '=';
          break;
        case '#':
          *out += '#';
          break;
        default:
          return false;
      }
    } else if (c == '=' && !seenEquals) {
      seenEquals = true;
      out = value;
    } else {
      *out += c;
    }
  }
  // "name=" is valid and gives an empty value; "name" and "=x" are not.
  return seenEquals && !key->empty();
}

}  // namespace

std::string formatSettingsText(const std::map<std::string, std::string>& values) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& kv : values) {
    if (kv.first.empty()) continue;
    appendEscaped(out, kv.first, true);
    out += '=';
    appendEscaped(out, kv.second, false);
    out += '\n';
  }
  return out;
}

std::map<std::string, std::string> parseSettingsText(const std::string& text,
                                                     const std::string& fileName) {
  std::map<std::string, std::string> values;
  size_t pos = 0;
  int lineNo = 0;
  std::string line, key, value;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line feed is still read; pos then passes the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    line.assign(text, pos, end - pos);
    pos = end + 1;
    // Counted before the skip, so a logged number matches the line in the file.
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;  // the header, or a comment
    // When a key occurs twice, the later line wins.
    if (parseLine(line, &key, &value))
      values[key] = value;
    else
      log("UserDefault: skipping bad line %d of %s", lineNo, fileName.c_str());
  }
  return values;
}

}  // namespace engine
