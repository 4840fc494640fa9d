// Small string helpers of the parser: ASCII case folding (Flash compares labels that way).
#pragma once

#include <string>

namespace swf {

inline std::string asciiLower(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace swf
