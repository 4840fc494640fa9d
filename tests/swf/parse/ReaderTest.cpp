// The SWF byte reader on bytes with the top bit set: the values are the file format's, whatever
// the signedness of the machine's plain char (signed on x86-64, unsigned on arm64).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "swf/parse/Reader.h"

namespace {

using swf::Reader;

TEST(Reader, HighBitBytesReadAsTheFormatDefinesThem) {
  const std::vector<uint8_t> bytes = {0xFF, 0xFE, 0xFF, 0x00, 0x80, 0x01, 0x80,
                                      0xFF, 0xFF, 0xE9, 0x87, 0x91, 0x00, 0xF0};
  Reader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.u8(), 0xFFu);
  EXPECT_EQ(r.u16(), 0xFFFEu);
  EXPECT_EQ(r.s16(), -32768);
  EXPECT_EQ(r.u32(), 0xFFFF8001u);
  // UTF-8 text (U+91D1) comes through byte for byte.
  EXPECT_EQ(r.string(), "\xE9\x87\x91");
  // 0xF0 as bit fields: 1111 0000; the sign bit of a 4-bit field extends.
  EXPECT_EQ(r.sb(4), -1);
  EXPECT_EQ(r.ub(4), 0u);
  EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
