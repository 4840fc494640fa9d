/*
 * Checks the packet's byte layout from both sides: arguments turned into wire bytes, and wire
 * bytes turned back into fields and body strings. The header is 12 bytes, big-endian: the length
 * of the whole packet in bytes 0-1, uid in 2-5, protocol id in 6-7, router and connection ids in 8
 * and 9, map in byte 10. Three tables of cases drive parameterised tests, and the parsing ones
 * share a helper that puts the bytes in a heap block. Packets are reference counted, so a test
 * ends by releasing what it made.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Packet.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const Packet* p) { return Bytes(p->getBuffer(), p->getBuffer() + p->getSize()); }

// A parsed packet over a malloc'd copy of the bytes, as the packet manager makes it.
Packet* parse(const Bytes& b) {
  // An empty input still asks for one byte, because malloc(0) may return null. The block is not
  // freed here or by the callers, which only release the packet.
  char* block = static_cast<char*>(std::malloc(b.empty() ? 1 : b.size()));
  if (!b.empty()) std::memcpy(block, b.data(), b.size());
  return new Packet(block, static_cast<int>(b.size()));
}

// One build: the arguments and the exact bytes expected. With nullBody set, the body's bytes are
// not passed but its size still is.
struct BuildCase {
  const char* name;
  int uid, protoId, map;
  Bytes body;
  bool nullBody;
  Bytes wire;
};

class PacketBuilder : public ::testing::TestWithParam<BuildCase> {};

TEST_P(PacketBuilder, WritesTheHeaderAndKeepsTheArguments) {
  const BuildCase& c = GetParam();
  const char* msg = c.nullBody ? nullptr : reinterpret_cast<const char*>(c.body.data());
  Packet* p = Packet::create(c.uid, c.protoId, c.map, msg, static_cast<int>(c.body.size()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(bytesOf(p), c.wire);
  EXPECT_EQ(p->getPktLen(), static_cast<int>(c.wire.size()));
  EXPECT_EQ(p->getMsgLen(), static_cast<int>(c.body.size()));
  EXPECT_EQ(p->getUid(), c.uid);
  EXPECT_EQ(p->getProtoId(), c.protoId);  // not masked in the object
  EXPECT_EQ(p->getMap(), c.map);          // nor the map
  EXPECT_EQ(p->getRouterId(), 0);
  EXPECT_EQ(p->getConnId(), 0);
  EXPECT_EQ(p->getReferenceCount(), 1u);
  p->release();
}

// Joins header and body without working out the length field, so a case can claim a length that
// differs from the bytes it holds.
Bytes header(std::initializer_list<uint8_t> h, const Bytes& body = {}) {
  Bytes b(h);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The first case has 12 + 2 = 14 = 0x0E bytes, and map 3 becomes 3 << 4 = 0x30 in byte 10. Map
// 0x15 keeps its low nibble 5, hence 0x50, and protocol id 0x12345 goes out as 0x2345.
INSTANTIATE_TEST_SUITE_P(
    Packet, PacketBuilder,
    ::testing::Values(
        BuildCase{
            "FourteenByteExample",
            0x01020304,
            0x0A0B,
            3,
            {0xAA, 0xBB},
            false,
            {0x00, 0x0E, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x00, 0x00, 0x30, 0x00, 0xAA, 0xBB}},
        BuildCase{
            "EmptyBody", 7, 1, 0, {}, false, {0x00, 0x0C, 0, 0, 0, 7, 0x00, 0x01, 0, 0, 0, 0}},
        BuildCase{"ProtoIdKeepsOnlyItsLow16BitsOnTheWire",
                  1,
                  0x12345,
                  0,
                  {},
                  false,
                  {0x00, 0x0C, 0, 0, 0, 1, 0x23, 0x45, 0, 0, 0, 0}},
        BuildCase{"MapGoesToTheHighNibbleTruncated",
                  1,
                  2,
                  0x15,
                  {},
                  false,
                  {0x00, 0x0C, 0, 0, 0, 1, 0x00, 0x02, 0, 0, 0x50, 0}},
        BuildCase{"NegativeUid",
                  -2,
                  2,
                  1,
                  {},
                  false,
                  {0x00, 0x0C, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x02, 0, 0, 0x10, 0}},
        BuildCase{"NullBodyIsZeroFilled",
                  1,
                  2,
                  0,
                  {9, 9, 9},
                  true,
                  {0x00, 0x0F, 0, 0, 0, 1, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The length field has 16 bits and counts the header, so the largest body is 65535 - 12 = 65523
// bytes, which gives the head 0xFF 0xFF.
TEST(Packet, BuilderRefusesBodiesTheLengthFieldCannotHold) {
  std::vector<char> big(65600, 'x');
  EXPECT_EQ(Packet::create(1, 1, 0, big.data(), -1), nullptr);
  EXPECT_EQ(Packet::create(1, 1, 0, big.data(), 65524), nullptr);
  Packet* largest = Packet::create(1, 1, 0, big.data(), 65523);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(largest->getBuffer()[0], 0xFF);
  EXPECT_EQ(largest->getBuffer()[1], 0xFF);
  largest->release();
  // A constructor cannot return null as create() does, so refusal shows as an invalid packet of
  // size 0. The length exceeds the 65600 bytes in big, so the refusal must come before any
  // copying.
  Packet* direct = new Packet(1, 1, 0, big.data(), 70000);
  EXPECT_FALSE(direct->isValid());
  EXPECT_EQ(direct->getSize(), 0);
  direct->release();
}

struct ParseCase {
  const char* name;
  Bytes bytes;
  int pktLen, uid, protoId, routerId, connId, map;
};

class PacketParser : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PacketParser, ReadsTheHeaderFields) {
  const ParseCase& c = GetParam();
  Packet* p = parse(c.bytes);
  EXPECT_EQ(p->getPktLen(), c.pktLen);
  EXPECT_EQ(p->getUid(), c.uid);
  EXPECT_EQ(p->getProtoId(), c.protoId);
  EXPECT_EQ(p->getRouterId(), c.routerId);
  EXPECT_EQ(p->getConnId(), c.connId);
  EXPECT_EQ(p->getMap(), c.map);
  // The body length is a plain subtraction and goes negative for short input: five bytes give 5 -
  // 12 = -7.
  EXPECT_EQ(p->getMsgLen(), c.pktLen - 12);
  p->release();
}

// Map byte 0x5A masks to 0x0A = 10. The length comes from the header, so 0x8001 is reported
// although 12 bytes are held. In FiveBytes the uid's missing last byte counts as 0, which gives
// 0x11223300.
INSTANTIATE_TEST_SUITE_P(
    Packet, PacketParser,
    ::testing::Values(
        ParseCase{"MapIsTheLowNibble", header({0, 12, 0, 0, 0, 5, 0x01, 0x02, 3, 4, 0x5A, 0x77}),
                  12, 5, 0x0102, 3, 4, 10},
        ParseCase{"HighNibbleAloneGivesMapZero", header({0, 12, 0, 0, 0, 5, 0, 1, 0, 0, 0x50, 0}),
                  12, 5, 1, 0, 0, 0},
        ParseCase{"RouterAndConnIdsAreSignExtended",
                  header({0, 12, 0, 0, 0, 1, 0, 1, 0xFF, 0x80, 0, 0}), 12, 1, 1, -1, -128, 0},
        ParseCase{"TopBitUidIsNegative", header({0, 12, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0}), 12,
                  INT32_MIN, 1, 0, 0, 0},
        ParseCase{"ProtoIdIsUnsigned", header({0, 12, 0, 0, 0, 1, 0xFF, 0xFE, 0x7F, 0, 0, 0}), 12,
                  1, 0xFFFE, 127, 0, 0},
        ParseCase{"LengthOver32767IsUnsigned", header({0x80, 0x01, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}),
                  0x8001, 1, 1, 0, 0, 0},
        // Shorter than a header: only the bytes that are there are read, the rest count as 0.
        ParseCase{"FiveBytes", header({0, 5, 0x11, 0x22, 0x33}), 5, 0x11223300, 0, 0, 0, 0},
        ParseCase{"TwoBytes", header({0, 2}), 2, 0, 0, 0, 0, 0},
        ParseCase{"NoBytes", {}, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The builder writes map 7 as 0x70 and the parser reads the low nibble, which is 0, so the map
// does not survive the round trip.
TEST(Packet, BuiltThenParsedReadsBackMapZero) {
  Packet* built = Packet::create(9, 33, 7, "hi", 2);
  Packet* parsed = parse(bytesOf(built));
  EXPECT_EQ(parsed->getMap(), 0);
  EXPECT_EQ(parsed->getProtoId(), 33);
  EXPECT_EQ(parsed->getUid(), 9);
  EXPECT_EQ(parsed->getPktLen(), 14);
  built->release();
  parsed->release();
}

// The strings expected from one packet: msgData ends at the first zero of the body, pktData at the
// first zero from byte 0, luaTableData keeps zeros up to the end of the bytes held, and
// byHeaderLength also stops where the header's length says.
struct BodyCase {
  const char* name;
  Bytes bytes;
  std::string msgData, pktData, luaTableData, byHeaderLength;
};

class PacketBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(PacketBody, StringGettersStopWhereTheyShould) {
  const BodyCase& c = GetParam();
  Packet* p = parse(c.bytes);
  EXPECT_EQ(p->getMsgData(), c.msgData);
  EXPECT_EQ(p->getPktData(), c.pktData);
  EXPECT_EQ(p->getLuaTableData(), c.luaTableData);
  EXPECT_EQ(p->getBodyByHeaderLength(), c.byHeaderLength);
  p->release();
}

std::string withZeros(const char* s, size_t n) { return std::string(s, n); }

// A length of 300 makes byte 0 nonzero, so pktData is not empty here as it is for packets under
// 256 bytes. The zero at 150 is body offset 138, with 300 - 151 = 149 bytes after it.
Bytes longPacket() {
  Bytes b(300, 'q');
  b[0] = 0x01;
  b[1] = 0x2C;  // 300
  b[150] = 0;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Packet, PacketBody,
    ::testing::Values(
        BodyCase{"BodyWithZeroInside",
                 header({0, 17, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}, {'a', 'b', 0, 'c', 'd'}), "ab", "",
                 withZeros("ab\0cd", 5), withZeros("ab\0cd", 5)},
        BodyCase{"BodyWithoutZeroRunsToTheEnd",
                 header({0, 15, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}, {'x', 'y', 'z'}), "xyz", "", "xyz",
                 "xyz"},
        BodyCase{"HeaderOnly", header({0, 12, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}), "", "", "", ""},
        BodyCase{"LongPacketStartsWithANonZeroByte", longPacket(), std::string(138, 'q'),
                 std::string("\x01\x2C") + std::string(148, 'q'),
                 std::string(138, 'q') + '\0' + std::string(149, 'q'),
                 std::string(138, 'q') + '\0' + std::string(149, 'q')},
        // The header claims more than the bytes held: nothing reads past them.
        BodyCase{"HeaderLengthLargerThanTheBytes",
                 header({0, 40, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}, {'k'}), "k", "", "k", "k"},
        BodyCase{"HeaderLengthSmallerThanTheBytes",
                 header({0, 13, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}, {'k', 'l'}), "kl", "", "kl", "k"},
        BodyCase{"ShorterThanAHeader", header({0, 5, 'a', 'b', 'c'}), "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitReader, ReadsStopAtTheEndOfTheBlock) {
  Packet* p = parse({0, 3, 0x42});
  // The parser has already gone past the three bytes; a further read copies nothing.
  unsigned char out[4] = {1, 1, 1, 1};
  // The buffer starts as ones so that the zeros checked next prove that read() cleared it rather
  // than left it alone.
  EXPECT_EQ(p->read(out, 4), 0u);
  for (unsigned char b : out) EXPECT_EQ(b, 0);
  p->release();
}

}  // namespace
