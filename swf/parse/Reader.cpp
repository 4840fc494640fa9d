// Bounds-checked reads of the file's integers, bit fields and records.
#include "swf/parse/Reader.h"

#include <cstdint>
#include <cstring>

namespace swf {

// base_ is where this reader's buffer starts in the whole file. sub() and window() add their own
// start to it, so even a nested reader reports a whole-file offset.
void Reader::fail(const std::string& what) const {
  throw ParseError(what + " at offset " + std::to_string(base_ + pos_));
}

void Reader::failNeed(size_t n) const {
  fail("unexpected end of data: need " + std::to_string(n) + " bytes, " +
       std::to_string(size_ - pos_) + " left");
}

void Reader::failBudget() const { failLimit("movie needs more memory than the parser allows"); }

// ParseLimitError derives from ParseError, so a handler that skips malformed tags has to catch
// this type first or it would swallow the limit too.
void Reader::failLimit(const std::string& what) const {
  throw ParseLimitError(what + " at offset " + std::to_string(base_ + pos_));
}

void Reader::chargeRecords(size_t count, size_t recordSize) {
  // Dividing instead of multiplying keeps the test itself from wrapping. The zero check guards the
  // division.
  if (recordSize != 0 && count > SIZE_MAX / recordSize) failLimit("record count out of range");
  charge(count * recordSize);
}

uint32_t Reader::u32() {
  align();
  need(4);
  // Each byte is widened before its shift, because a plain uint8_t promotes to signed int and a
  // top byte of 0x80 or more would overflow it.
  uint32_t v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
               (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
               (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
  pos_ += 4;
  return v;
}

float Reader::f32() {
  uint32_t bits = u32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double Reader::f64() {
  // Two separate statements fix the read order. In one expression the compiler could call either
  // u32() first.
  uint64_t hi = u32();
  uint64_t lo = u32();
  uint64_t bits = (hi << 32) | lo;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

uint32_t Reader::ubFromBytes(unsigned bits) {
  if (bits > 32) fail("bit field wider than 32 bits");
  // The buffered bits, then as many whole bytes as the rest needs, gathered at once.
  const unsigned more = bits - bitCount_;
  const size_t bytes = (more + 7) / 8;
  need(bytes);
  // With 3 bits buffered and 10 wanted, one byte is fetched, 11 bits are gathered, the top 10 are
  // returned and 1 stays buffered. Up to 7 old bits plus 32 new ones need the 64-bit accumulator.
  uint64_t acc = bitBuffer_ & ((1u << bitCount_) - 1u);
  for (size_t i = 0; i < bytes; ++i) acc = (acc << 8) | data_[pos_++];
  const unsigned leftover = unsigned(bitCount_ + bytes * 8 - bits);  // 0..7
  bitBuffer_ = uint8_t(acc & ((1u << leftover) - 1u));
  bitCount_ = leftover;
  return uint32_t((acc >> leftover) & ((uint64_t(1) << bits) - 1u));
}

int32_t Reader::sb(unsigned bits) {
  if (bits == 0) return 0;
  uint32_t v = ub(bits);
  // A 5-bit 11110 (30) has its top bit set, so the upper 27 bits are filled and it becomes -2. A
  // 32-bit field is already complete, and shifting by 32 would be undefined.
  if (bits < 32 && (v & (1u << (bits - 1)))) v |= ~((1u << bits) - 1u);
  return static_cast<int32_t>(v);
}

std::string Reader::string() {
  align();
  const uint8_t* start = data_ + pos_;
  const void* nul = std::memchr(start, 0, size_ - pos_);
  size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : size_ - pos_;
  charge(len);
  std::string s(reinterpret_cast<const char*>(start), len);
  pos_ += nul ? len + 1 : len;
  return s;
}

std::string Reader::fixedString(size_t length) {
  align();
  need(length);
  std::string s(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length;
  // Some writers include the terminating NUL in the length.
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

Reader Reader::window(size_t from, size_t to) const {
  if (from > to || to > size_) fail("window outside the record");
  return Reader(data_ + from, to - from, base_ + from, budget_);
}

std::vector<uint8_t> Reader::bytes(size_t n) {
  align();
  need(n);
  // need() comes first, so a length that merely overruns the record raises an ordinary ParseError
  // and spends no budget.
  charge(n);
  std::vector<uint8_t> v(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return v;
}

TwipsRect Reader::rect() {
  align();
  unsigned n = ub(5);
  TwipsRect r;
  r.xMin = sb(n);
  r.xMax = sb(n);
  r.yMin = sb(n);
  r.yMax = sb(n);
  align();
  return r;
}

Matrix Reader::matrix() {
  align();
  BitWindow w{data_ + pos_, data_ + size_};
  Matrix m;
  readMatrixFields(w, m);
  // The window only knows that it ran out, not by how much, so the message asks for one byte more
  // than is left. pos_ has not moved yet and still names the matrix's start.
  if (w.ranOut) failNeed(remaining() + 1);
  pos_ = size_t(w.next - data_);  // the bits left in the last byte are padding
  return m;
}

ColorTransform Reader::cxform(bool withAlpha) {
  align();
  ColorTransform c;
  bool hasAdd = flag();
  bool hasMul = flag();
  unsigned n = ub(4);
  int channels = withAlpha ? 4 : 3;
  // The add flag is read first, but the multiply terms come first in the data. They are 8.8 fixed,
  // so 128 gives 0.5.
  if (hasMul)
    for (int i = 0; i < channels; ++i) c.mul[i] = static_cast<float>(sb(n)) / 256.0f;
  if (hasAdd)
    for (int i = 0; i < channels; ++i) c.add[i] = static_cast<float>(sb(n));
  align();
  return c;
}

RGBA Reader::rgb() {
  RGBA c;
  c.r = u8();
  c.g = u8();
  c.b = u8();
  c.a = 255;
  return c;
}

RGBA Reader::rgba() {
  RGBA c;
  c.r = u8();
  c.g = u8();
  c.b = u8();
  c.a = u8();
  return c;
}

}  // namespace swf
