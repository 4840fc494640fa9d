/*
 * Feeds byte streams to an exbuffer in chosen chunks and checks that its callback receives exactly
 * the packets that are complete so far. A packet starts with a head holding its whole length, head
 * included; pkt builds such packets and oracle cuts the same stream independently for comparison.
 * Delivered packets go through collect into the global g_delivered, which has to be cleared before
 * a test's first put. The table cases also pin ring positions and sizes, and later tests cover the
 * per-call packet limit, refused heads, byte order and printing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "exbuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The callback gets only a pointer and a length, with no context argument, so packets are copied
// into a global.
std::vector<Bytes> g_delivered;
void collect(char* data, int len) {
  g_delivered.emplace_back(reinterpret_cast<uint8_t*>(data),
                           reinterpret_cast<uint8_t*>(data) + len);
}

// One packet of `len` bytes with a 2-byte big-endian head; the rest is a pattern from `seed`.
Bytes pkt(unsigned len, uint8_t seed = 0) {
  // The head counts itself: pkt(300) starts 0x01 0x2C and has 298 bytes after it. The head
  // overwrites the pattern, so the first pattern byte left is p[2] = seed + 14. Lengths above
  // 65535 do not fit the head.
  Bytes p(len);
  for (unsigned i = 0; i < len; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  if (len >= 1) p[0] = static_cast<uint8_t>(len >> 8);
  if (len >= 2) p[1] = static_cast<uint8_t>(len);
  return p;
}

// Packets of 1000 bytes (the last one shorter) adding up to exactly n bytes, n >= 12.
Bytes filler(unsigned n) {
  Bytes s;
  uint8_t seed = 1;
  while (n) {
    // A remainder of 1001 to 1011 would leave under 12 bytes after a full 1000, so 12 are held
    // back: 1005 is cut into 993 and 12, while 1012 gives 1000 and 12.
    unsigned len = n >= 1012 || n <= 1000 ? (n < 1000 ? n : 1000) : n - 12;
    Bytes p = pkt(len, seed++);
    s.insert(s.end(), p.begin(), p.end());
    n -= len;
  }
  return s;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes s;
  for (const Bytes& p : parts) s.insert(s.end(), p.begin(), p.end());
  return s;
}

// The packets a correct framer cuts from the first `n` bytes of a stream.
std::vector<Bytes> oracle(const Bytes& s, size_t n) {
  std::vector<Bytes> out;
  size_t o = 0;
  while (o + 2 <= n) {
    size_t len = (s[o] << 8) | s[o + 1];
    // A length of zero would never advance o, and a packet reaching past n has not fully arrived:
    // pkt(17) with n = 16 gives an empty result.
    if (len < 2 || o + len > n) break;
    out.emplace_back(s.begin() + static_cast<long>(o), s.begin() + static_cast<long>(o + len));
    o += len;
  }
  return out;
}

// Chunk ends every `step` bytes from `from` (exclusive) up to `to` (exclusive).
std::vector<size_t> steps(size_t from, size_t to, size_t step) {
  // steps(0, 10, 4) gives 4 and 8; the end itself comes from join or from the test, which appends
  // the stream's end.
  std::vector<size_t> ends;
  for (size_t e = from + step; e < to; e += step) ends.push_back(e);
  return ends;
}
std::vector<size_t> join(std::vector<size_t> a, std::initializer_list<size_t> b) {
  a.insert(a.end(), b);
  return a;
}

// Because 0 means not checked, an expected position of 0 cannot be probed.
struct Probe {
  size_t afterPut;  // 1-based index of the put after which the state is checked
  unsigned readPos, writePos, bufferLen, packetBufLen;  // 0 = not checked
};

struct FramingCase {
  const char* name;
  Bytes stream;
  std::vector<size_t> ends;  // chunk ends; the stream's end is always the last one
  std::vector<Probe> probes;
};

class FramingTable : public ::testing::TestWithParam<FramingCase> {
 protected:
  void SetUp() override {
    g_delivered.clear();
    buf_ = exbuffer_new();
    ASSERT_NE(buf_, nullptr);
    buf_->packetCallback = collect;
  }
  void TearDown() override { exbuffer_free(&buf_); }
  exbuffer* buf_ = nullptr;
};

// The delivered list is compared with the oracle after each put, so a packet that comes too early
// fails as surely as one that comes late.
TEST_P(FramingTable, DeliversExactlyTheCompletePacketsAfterEveryPut) {
  const FramingCase& c = GetParam();
  std::vector<size_t> ends = c.ends;
  if (ends.empty() || ends.back() != c.stream.size()) ends.push_back(c.stream.size());
  size_t start = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    ASSERT_EQ(exbuffer_put(buf_, c.stream.data(), static_cast<unsigned>(start),
                           static_cast<unsigned>(ends[i] - start)),
              0);
    start = ends[i];
    std::vector<Bytes> want = oracle(c.stream, start);
    ASSERT_EQ(g_delivered.size(), want.size()) << "after put " << i + 1 << " (end " << start << ")";
    ASSERT_TRUE(g_delivered == want) << "packet bytes differ after put " << i + 1;
    for (const Probe& p : c.probes) {
      if (p.afterPut != i + 1) continue;
      if (p.readPos) {
        EXPECT_EQ(buf_->readPos, p.readPos) << "after put " << i + 1;
      }
      if (p.writePos) {
        EXPECT_EQ(buf_->writePos, p.writePos) << "after put " << i + 1;
      }
      if (p.bufferLen) {
        EXPECT_EQ(buf_->bufferLen, p.bufferLen) << "after put " << i + 1;
      }
      if (p.packetBufLen) {
        EXPECT_EQ(buf_->packetBufLen, p.packetBufLen) << "after put " << i + 1;
      }
    }
  }
  // The ring must hold what was sent minus what was delivered; the table's streams are whole
  // packets, so this comes to 0.
  EXPECT_EQ(
      exbuffer_getLen(buf_), c.stream.size() - [&] {
        size_t total = 0;
        for (const Bytes& p : g_delivered) total += p.size();
        return total;
      }());
}

// Puts are numbered from 1. As 25 * 4093 = 102325, put 26 is the one that reaches or crosses the
// ring end at 102400. A ring that is too small grows to a multiple of 512: with 50000 bytes held,
// a chunk of 55000 needs 105000 and gets 105472. Reading then ends at 80000 + 105000 - 105472 =
// 79528.
std::vector<FramingCase> framingCases() {
  std::vector<FramingCase> cases;
  cases.push_back({"SplitHead", pkt(17), {1}, {}});
  // 17 + 12 + 300 + 5 = 334: three packets are complete, and five bytes of the fourth wait in the
  // ring for the last put.
  cases.push_back({"SeveralPacketsAndTheStartOfAnotherInOneChunk",
                   cat({pkt(17), pkt(12), pkt(300), pkt(20)}),
                   {17 + 12 + 300 + 5},
                   {}});
  // Filler packet ends are multiples of 1000, chunk ends multiples of 4093: the ring never
  // empties between puts, so ring indices follow stream offsets until they wrap.
  cases.push_back({"HeadStraddlesTheRingEnd",
                   cat({filler(102399), pkt(17, 9)}),
                   join(steps(0, 102399, 4093), {102400}),
                   {{26, 102399, 102400, 0, 0}, {27, 16, 16, 102400, 0}}});
  // The packet has 100 bytes on each side of the ring end and must arrive in one piece; both
  // positions then stand at 102500 - 102400 = 100.
  cases.push_back({"PacketStraddlesTheRingEnd",
                   cat({filler(102300), pkt(200, 5)}),
                   steps(0, 102500, 4093),
                   {{26, 100, 100, 102400, 0}}});
  // After put 26 the read position is 102400, one past the last index, while the write position
  // has already wrapped to 1. Put 27 brings both to 17.
  cases.push_back({"PacketEndsExactlyAtTheRingEnd",
                   cat({filler(102200), pkt(200), pkt(17)}),
                   join(steps(0, 102400, 4093), {102401}),
                   {{26, 102400, 1, 0, 0}, {27, 17, 17, 0, 0}}});
  // Had the second put continued where the first stopped, both positions would end at 34 instead
  // of 17.
  cases.push_back({"EmptiedRingStartsAgainAtIndexZero",
                   cat({pkt(17), pkt(17)}),
                   {17},
                   {{1, 17, 17, 0, 0}, {2, 17, 17, 0, 0}}});
  // The packet area grows in steps of 512, so 513 bytes need 1024. It keeps that size after the
  // 12-byte packet that follows.
  cases.push_back({"PacketOf512KeepsTheAreaAnd513GrowsItTo1024",
                   cat({pkt(512), pkt(513), pkt(12)}),
                   {512},
                   {{1, 0, 0, 0, 512}, {2, 0, 0, 0, 1024}}});
  // A 60000-byte packet wraps round the ring end (readPos 80000, writePos 27600), then one big
  // chunk makes the ring grow by less than the wrapped part.
  cases.push_back({"RingGrowsWithWrappedDataLongerThanTheAddedSpace",
                   cat({filler(80000), pkt(60000, 3), pkt(20000, 4), filler(30000)}),
                   join(steps(0, 130000, 4093), {130000, 185000}),
                   {{32, 80000, 27600, 102400, 0}, {33, 79528, 79528, 105472, 60416}}});
  // Here the wrapped part (600 bytes) fits in the added space and follows the old end.
  cases.push_back({"RingGrowsWithWrappedDataShorterThanTheAddedSpace",
                   cat({filler(40000), pkt(65000, 6), filler(40000)}),
                   join(steps(0, 103000, 4093), {103000, 143000}),
                   {{26, 40000, 600, 102400, 0}, {27, 39576, 39576, 103424, 65024}}});
  // One byte per put tries each possible split of these packets. pkt(2) is a head with no body,
  // and from 255 to 256 the high head byte becomes non-zero.
  cases.push_back({"OneByteChunksOfTinyPackets",
                   cat({pkt(12), pkt(2), pkt(3), pkt(17), pkt(255), pkt(256), pkt(12)}),
                   steps(0, 557, 1),
                   {}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Exbuffer, FramingTable, ::testing::ValuesIn(framingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Exbuffer, NewRecordHasTheDocumentedDefaults) {
  exbuffer* b = exbuffer_new();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->headLen, 2);
  EXPECT_EQ(b->endian, 0u);
  EXPECT_EQ(b->readPos, 0u);
  EXPECT_EQ(b->writePos, 0u);
  EXPECT_EQ(b->packetLen, 0u);
  EXPECT_EQ(b->bufferLen, 102400u);
  EXPECT_EQ(b->packetBufLen, 512u);
  EXPECT_EQ(b->packetCallback, nullptr);
  EXPECT_EQ(exbuffer_getLen(b), 0u);
  for (unsigned i = 0; i < b->bufferLen; i += 4096) EXPECT_EQ(b->buffer[i], 0);
  exbuffer_free(&b);
  EXPECT_EQ(b, nullptr);
  exbuffer_free(&b);  // a second free of the cleared pointer is harmless
}

// The mt19937 sequence is fixed by the standard and used by plain modulo, so a reported seed
// reproduces its stream and chunks.
TEST(Exbuffer, RandomStreamsInRandomChunksMatchTheOracle) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    Bytes stream;
    while (stream.size() < 400000) {
      unsigned kind = rng() % 10;
      // Six kinds in ten give 12 to 211 bytes, three give up to 5011, and one gives 2 to 65535,
      // the largest length a 2-byte head can carry.
      unsigned len = kind < 6 ? 12 + rng() % 200 : kind < 9 ? 12 + rng() % 5000 : 2 + rng() % 65534;
      Bytes p = pkt(len, static_cast<uint8_t>(rng()));
      stream.insert(stream.end(), p.begin(), p.end());
    }
    g_delivered.clear();
    exbuffer* b = exbuffer_new();
    b->packetCallback = collect;
    std::vector<size_t> packetEnds;
    for (size_t o = 0; o < stream.size(); o += (stream[o] << 8) | stream[o + 1])
      packetEnds.push_back(o + ((stream[o] << 8) | stream[o + 1]));
    size_t start = 0, complete = 0;
    while (start < stream.size()) {
      // Seeds divisible by 4 use chunks of up to 200000 bytes, which can exceed the initial
      // 102400-byte ring and make it grow.
      size_t n = std::min<size_t>(stream.size() - start,
                                  seed % 4 == 0 ? 1 + rng() % 200000 : 1 + rng() % 4096);
      ASSERT_EQ(
          exbuffer_put(b, stream.data(), static_cast<unsigned>(start), static_cast<unsigned>(n)),
          0);
      start += n;
      while (exbuffer_hasPacket(b)) exbuffer_proc(b);  // big chunks can hold over 1000 packets
      while (complete < packetEnds.size() && packetEnds[complete] <= start) ++complete;
      ASSERT_EQ(g_delivered.size(), complete) << "seed " << seed;
    }
    EXPECT_TRUE(g_delivered == oracle(stream, stream.size())) << "seed " << seed;
    EXPECT_EQ(exbuffer_getLen(b), 0u);
    EXPECT_EQ(b->packetBufLen % 512, 0u);
    exbuffer_free(&b);
  }
}

// One call delivers at most 1000 packets and reports the stop on stderr. Packet 1001 stays whole
// in the ring until the next call; a put of zero bytes is enough to release it.
TEST(Exbuffer, ThousandPacketsPerCallTheRestAtTheNextCall) {
  g_delivered.clear();
  exbuffer* b = exbuffer_new();
  b->packetCallback = collect;
  Bytes stream;
  for (int i = 0; i < 1001; ++i) {
    Bytes p = pkt(12, static_cast<uint8_t>(i));
    stream.insert(stream.end(), p.begin(), p.end());
  }
  ::testing::internal::CaptureStderr();
  exbuffer_put(b, stream.data(), 0, static_cast<unsigned>(stream.size()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "count>1000\n");
  EXPECT_EQ(g_delivered.size(), 1000u);
  EXPECT_TRUE(exbuffer_hasPacket(b));
  ::testing::internal::CaptureStderr();
  exbuffer_put(b, stream.data(), 0, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(g_delivered.size(), 1001u);
  EXPECT_TRUE(g_delivered == oracle(stream, stream.size()));
  EXPECT_FALSE(exbuffer_hasPacket(b));
  exbuffer_free(&b);
}

TEST(Exbuffer, LimitMessageAlsoWhenOnlyPartOfAPacketRemains) {
  g_delivered.clear();
  exbuffer* b = exbuffer_new();
  b->packetCallback = collect;
  Bytes stream;
  for (int i = 0; i < 1000; ++i) {
    Bytes p = pkt(12);
    stream.insert(stream.end(), p.begin(), p.end());
  }
  // One stray byte after exactly 1000 packets still triggers the message, although no whole packet
  // is left and exbuffer_hasPacket is false.
  stream.push_back(0);
  ::testing::internal::CaptureStderr();
  exbuffer_put(b, stream.data(), 0, static_cast<unsigned>(stream.size()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "count>1000\n");
  EXPECT_EQ(g_delivered.size(), 1000u);
  EXPECT_FALSE(exbuffer_hasPacket(b));
  exbuffer_free(&b);
}

struct BadHeadCase {
  const char* name;
  Bytes head;
};

class FramingErrors : public ::testing::TestWithParam<BadHeadCase> {};

// The refusal is permanent: the second put carries a valid packet and still returns -1. Only the
// first refusal is logged, so two failed puts leave one line.
TEST_P(FramingErrors, HeadSmallerThanItselfDropsTheStreamAndRefusesMore) {
  g_delivered.clear();
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  exbuffer* b = exbuffer_new();
  b->packetCallback = collect;
  Bytes stream = cat({pkt(17), GetParam().head, pkt(20)});
  int rc = exbuffer_put(b, stream.data(), 0, static_cast<unsigned>(stream.size()));
  Bytes more = pkt(12);
  int rcMore = exbuffer_put(b, more.data(), 0, static_cast<unsigned>(more.size()));
  // The sink refers to the local lines, and a failing ASSERT returns at once, so the earlier sink
  // goes back before the checks.
  engine::setLogSink(previous);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(rcMore, -1);
  EXPECT_EQ(b->framingError, 1);
  ASSERT_EQ(g_delivered.size(), 1u);  // only the packet before the bad head
  EXPECT_EQ(g_delivered[0], pkt(17));
  EXPECT_EQ(exbuffer_getLen(b), 0u);
  EXPECT_FALSE(exbuffer_hasPacket(b));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("bad length head"), std::string::npos) << lines[0];
  exbuffer_free(&b);
}

// 0 and 1 are the two lengths smaller than the 2-byte head itself.
INSTANTIATE_TEST_SUITE_P(Exbuffer, FramingErrors,
                         ::testing::Values(BadHeadCase{"ZeroHead", {0x00, 0x00}},
                                           BadHeadCase{"OneByteHead", {0x00, 0x01}}),
                         [](const auto& info) { return std::string(info.param.name); });

// 12 bytes is no lower limit: pkt(2) is a head alone and still counts as a packet. The intact
// 17-byte packet at the end shows that the cutting did not slip.
TEST(Exbuffer, HeadsFromTwoToElevenAreCutAsPacketsAndTheStreamStaysInStep) {
  g_delivered.clear();
  exbuffer* b = exbuffer_new();
  b->packetCallback = collect;
  Bytes stream = cat({pkt(2), pkt(5), pkt(11), pkt(17)});
  EXPECT_EQ(exbuffer_put(b, stream.data(), 0, static_cast<unsigned>(stream.size())), 0);
  ASSERT_EQ(g_delivered.size(), 4u);
  EXPECT_EQ(g_delivered[1], pkt(5));
  EXPECT_EQ(g_delivered[3], pkt(17));
  exbuffer_free(&b);
}

TEST(Exbuffer, FourByteLittleEndianHeads) {
  g_delivered.clear();
  exbuffer* b = exbuffer_new();
  b->packetCallback = collect;
  b->headLen = 4;
  b->endian = 1;
  Bytes p1 = {9, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
  Bytes p2(300, 0x5A);
  // 300 is 0x012C, so the little-endian head is 2C 01 00 00. It counts itself too, as p1 shows
  // with 9 = 4 + 5.
  p2[0] = 300 & 0xFF;
  p2[1] = 300 >> 8;
  p2[2] = p2[3] = 0;
  Bytes stream = cat({p1, p2});
  exbuffer_put(b, stream.data(), 0, 3);
  EXPECT_TRUE(g_delivered.empty());
  exbuffer_put(b, stream.data(), 3, static_cast<unsigned>(stream.size() - 3));
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0], p1);
  EXPECT_EQ(g_delivered[1], p2);
  exbuffer_free(&b);
}

// The record holds at most maxBuffered bytes: a 4-byte head announcing more ends the stream like
// a bad head (the packets before it arrive); a packet of exactly the limit still passes.
struct LimitCase {
  const char* name;
  unsigned announced;  // the head's value; that many bytes follow in 100-byte chunks
  bool refused;
};
class FramingLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FramingLimit, PacketsLongerThanTheLimitEndTheStream) {
  g_delivered.clear();
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  exbuffer* b = exbuffer_new();
  EXPECT_EQ(b->maxBuffered, 4u * 1024 * 1024);
  b->packetCallback = collect;
  b->headLen = 4;
  b->endian = 1;
  b->maxBuffered = 1000;
  Bytes first = {8, 0, 0, 0, 'o', 'k', '!', '!'};
  exbuffer_put(b, first.data(), 0, static_cast<unsigned>(first.size()));
  const unsigned n = GetParam().announced;
  Bytes big(n, 0x11);
  // Writes the lowest byte first: 5000 is 0x1388 and gives 88 13 00 00.
  for (int i = 0; i < 4; ++i) big[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  int rc = 0;
  // Stops at the first failed put so that rc keeps its -1; 1000 bytes take ten puts, and the last
  // one completes the packet.
  for (unsigned o = 0; o < big.size() && rc == 0; o += 100)
    rc = exbuffer_put(b, big.data(), o, std::min(100u, static_cast<unsigned>(big.size()) - o));
  engine::setLogSink(previous);
  EXPECT_EQ(rc, GetParam().refused ? -1 : 0);
  EXPECT_EQ(b->framingError, GetParam().refused ? 1 : 0);
  ASSERT_EQ(g_delivered.size(), GetParam().refused ? 1u : 2u);
  EXPECT_EQ(g_delivered[0], first);
  EXPECT_EQ(exbuffer_getLen(b), 0u);
  ASSERT_EQ(lines.size(), GetParam().refused ? 1u : 0u);
  if (GetParam().refused) {
    EXPECT_NE(lines[0].find("at most 1000"), std::string::npos) << lines[0];
  }
  exbuffer_free(&b);
}

INSTANTIATE_TEST_SUITE_P(Exbuffer, FramingLimit,
                         ::testing::Values(LimitCase{"LongerIsRefused", 5000, true},
                                           LimitCase{"ExactlyTheLimitPasses", 1000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second argument is the data's byte order, 0 for big-endian and 1 for little-endian, like the
// record's endian field. Bytes are swapped only when it differs from the host's order, which is
// why the expected results depend on little.
TEST(Exbuffer, ByteOrderConversions) {
  const uint16_t one = 1;
  const bool little = *reinterpret_cast<const uint8_t*>(&one) == 1;
  EXPECT_EQ(_ntohs(0x1234, little ? 0 : 1), 0x3412);
  EXPECT_EQ(_ntohs(0x1234, little ? 1 : 0), 0x1234);
  EXPECT_EQ(_ntohl(0x11223344u, little ? 0 : 1), 0x44332211u);
  EXPECT_EQ(_ntohl(0x11223344u, little ? 1 : 0), 0x11223344u);
}

TEST(Exbuffer, WithoutCallbackEachPacketIsReportedOnStandardOutput) {
  exbuffer* b = exbuffer_new();
  Bytes stream = cat({pkt(17), pkt(12)});
  ::testing::internal::CaptureStdout();
  exbuffer_put(b, stream.data(), 0, static_cast<unsigned>(stream.size()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "receive packet:17\nreceive packet:12\n");
  exbuffer_free(&b);
}

struct HexCase {
  const char* name;
  Bytes data;
  std::string expected;
};

// Each group keeps its trailing space, so groups(2) is "00 01 " followed by a newline.
std::string groups(unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    char g[8];
    std::snprintf(g, sizeof g, "%02x ", i & 0xFFu);
    s += g;
  }
  return s + "\n";
}

class PrintHex : public ::testing::TestWithParam<HexCase> {};

// The cut is silent: 60 bytes print the same text as the first 50. Empty input still prints the
// newline.
TEST_P(PrintHex, WritesAtMostFiftyLowerCaseGroups) {
  ::testing::internal::CaptureStdout();
  exbuffer_printHex(GetParam().data.data(), static_cast<unsigned short>(GetParam().data.size()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().expected);
}

// Byte i holds the value i, matching the text groups builds; change the two together.
Bytes counting(unsigned n) {
  Bytes b(n);
  for (unsigned i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

INSTANTIATE_TEST_SUITE_P(Exbuffer, PrintHex,
                         ::testing::Values(HexCase{"ThreeBytes", {0x01, 0xAB, 0xFF}, "01 ab ff \n"},
                                           HexCase{"Empty", {}, "\n"},
                                           HexCase{"Fifty", counting(50), groups(50)},
                                           HexCase{"SixtyCutAtFifty", counting(60), groups(50)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Exbuffer, DumpPrintsTheStartOfTheRingNotTheReadPosition) {
  exbuffer* b = exbuffer_new();
  // Reading the packet moves the read position to 12, and the extra byte keeps the ring from being
  // empty. The dump still shows indices 0 to 2: the head 00 0c, then the pattern byte 2 * 7 = 14,
  // or 0e.
  Bytes stream = cat({pkt(12), {0x00}});
  ::testing::internal::CaptureStdout();
  exbuffer_put(b, stream.data(), 0, static_cast<unsigned>(stream.size()));
  exbuffer_dump(b, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "receive packet:12\n00 0c 0e \n");
  exbuffer_free(&b);
}

}  // namespace
