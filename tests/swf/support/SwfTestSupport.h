// Helpers of the swf tests: generated movies, hand-built byte movies, recording fakes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace swftest {

// A movie written by tools/swfgen at build time: NAME in {shapes, labels, stop, sprites,
// actions, sounds, bitmaps, text, long, recursive, tags, layers}, COMP in {fws, cws, zws}.
inline std::string moviePath(const std::string& name, const std::string& comp = "fws") {
  return std::string(GAME_BINARY_DIR) + "/tests/swf/movies/" + name + "." + comp + ".swf";
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

inline std::vector<uint8_t> movieBytes(const std::string& name, const std::string& comp = "fws") {
  return readFile(moviePath(name, comp));
}

// A short or long tag header plus body.
inline std::vector<uint8_t> tag(uint16_t code, const std::vector<uint8_t>& body,
                                bool forceLong = false) {
  std::vector<uint8_t> t;
  if (body.size() < 0x3F && !forceLong) {
    uint16_t h = static_cast<uint16_t>((code << 6) | body.size());
    t = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
  } else {
    uint16_t h = static_cast<uint16_t>((code << 6) | 0x3F);
    uint32_t n = static_cast<uint32_t>(body.size());
    t = {static_cast<uint8_t>(h),       static_cast<uint8_t>(h >> 8),
         static_cast<uint8_t>(n),       static_cast<uint8_t>(n >> 8),
         static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  }
  t.insert(t.end(), body.begin(), body.end());
  return t;
}

// An uncompressed movie: empty frame rectangle, 12 fps, `frames` declared, then `tags` as given.
inline std::vector<uint8_t> fwsMovie(const std::vector<uint8_t>& tags, uint16_t frames = 1) {
  uint32_t len = static_cast<uint32_t>(8 + 5 + tags.size());
  std::vector<uint8_t> m;
  m.reserve(len);
  for (uint8_t b : {uint8_t('F'), uint8_t('W'), uint8_t('S'), uint8_t(10)}) m.push_back(b);
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(len >> (8 * i)));
  m.push_back(0x00);  // frame rectangle with 0-bit fields
  m.push_back(0x00);  // 12.0 frames per second (8.8 fixed)
  m.push_back(12);
  m.push_back(static_cast<uint8_t>(frames));
  m.push_back(static_cast<uint8_t>(frames >> 8));
  for (uint8_t b : tags) m.push_back(b);
  return m;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// DefineMorphShape id 1: a red 2000-twip square at the origin growing into a blue 4000-twip
// one (fill style 1 on the right of edges running clockwise), written bit by bit from the
// format's description rather than by our writer.
inline std::vector<uint8_t> growingSquareMorph() {
  return {1,   0,   96, 0,  62,  128, 0,  62,  128, 104, 0,  31,  64,  0,  7,  208, 0,  30,
          0,   0,   0,  1,  0,   255, 0,  0,   255, 0,   0,  255, 255, 0,  16, 20,  39, 171,
          232, 0,   7,  80, 0,   125, 14, 176, 96,  0,   29, 64,  2,   12, 0,  0,   4,  39,
          119, 208, 0,  3,  184, 0,   31, 65,  222, 12,  0,  0,   238, 0,  8,  48,  0};
}

}  // namespace swftest
