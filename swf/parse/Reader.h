// A bounds-checked little-endian byte and bit reader over one buffer or one tag's body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "swf/parse/Types.h"

namespace swf {

// Thrown inside the parser only; the loader turns it into a logged error and no movie.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A parse error that no skipping can mend: the movie would need more memory than its budget.
// A malformed tag is skipped; this one refuses the whole movie.
class ParseLimitError : public ParseError {
 public:
  using ParseError::ParseError;
};

// What a parse may allocate for the model it builds, in bytes. Shared by a reader and every
// sub-reader made from it, so a small file that expands into millions of records is refused.
struct ParseBudget {
  size_t bytesLeft = 0;
};

// Bit fields read through a 64-bit window that is topped up a byte at a time: a matrix is up
// to seven fields, and every placement has one, so they skip the general reader's per-field
// path. A read past the end yields zeros and sets `ranOut`, checked once at the end.
struct BitWindow {
  const uint8_t* next;
  const uint8_t* end;
  uint64_t bits = 0;
  unsigned count = 0;
  bool ranOut = false;
  uint32_t take(unsigned n) {  // n is 0..31
    while (count < n) {
      if (next == end) {
        ranOut = true;
        return 0;
      }
      bits = (bits << 8) | *next++;
      count += 8;
    }
    count -= n;
    return uint32_t((bits >> count) & ((uint64_t(1) << n) - 1u));
  }
  int32_t takeSigned(unsigned n) {
    if (n == 0) return 0;
    const uint32_t v = take(n);
    return int32_t((v & (1u << (n - 1))) ? v | ~((1u << n) - 1u) : v);
  }
  float takeFixed(unsigned n) { return float(takeSigned(n)) / 65536.0f; }
};

// A MATRIX record's fields from `w` into `m`, which starts as the identity. Inline: nearly
// every placement has one, and in the placement parser its fields then stay in registers.
[[gnu::always_inline]] inline void readMatrixFields(BitWindow& w, Matrix& m) {
  if (w.take(1)) {
    const unsigned n = w.take(5);
    m.a = w.takeFixed(n);
    m.d = w.takeFixed(n);
  }
  if (w.take(1)) {
    const unsigned n = w.take(5);
    m.b = w.takeFixed(n);
    m.c = w.takeFixed(n);
  }
  const unsigned n = w.take(5);
  m.tx = float(w.takeSigned(n));
  m.ty = float(w.takeSigned(n));
}

// Every read checks what remains and throws ParseError instead of reading past the end.
// Bit reads take the most significant bit first, as the file packs them; byte reads align.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, size_t baseOffset = 0, ParseBudget* budget = nullptr)
      : data_(data), size_(size), base_(baseOffset), budget_(budget) {}

  size_t position() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  // Offset of the read position inside the whole (uncompressed) file, for messages.
  size_t fileOffset() const { return base_ + pos_; }
  const uint8_t* current() const { return data_ + pos_; }

  void align() { bitCount_ = 0; }
  // Byte reads are inline: a placement is several of them, and a long movie has 100,000.
  uint8_t u8() {
    align();
    need(1);
    return data_[pos_++];
  }
  uint16_t u16() {
    align();
    need(2);
    const uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  uint32_t u32();
  float f32();
  double f64();  // the file's double: two little-endian 32-bit halves, high half first
  // An unsigned bit field of 0..32 bits. Inline for the common case of bits already buffered
  // (a shape's flags, a matrix's field widths): parsing calls it for every field.
  uint32_t ub(unsigned bits) {
    if (bits <= bitCount_) {
      // The buffered byte's low `bitCount_` bits are the next ones, most significant first.
      const uint32_t v = (uint32_t(bitBuffer_) >> (bitCount_ - bits)) & ((1u << bits) - 1u);
      bitCount_ -= bits;
      return v;
    }
    return ubFromBytes(bits);
  }
  // A sign-extended bit field of 0..32 bits.
  int32_t sb(unsigned bits);
  // A 16.16 fixed bit field as float.
  float fb(unsigned bits) { return static_cast<float>(sb(bits)) / 65536.0f; }
  bool flag() { return ub(1) != 0; }

  // Bytes up to the next NUL (consumed) or the end of the buffer.
  std::string string();
  std::string fixedString(size_t length);
  void skip(size_t n) {
    align();
    need(n);
    pos_ += n;
  }
  // A view of the next `n` bytes as a child reader (consumed here). Inline, as skip() and
  // charge() are: every tag of a long timeline takes all three.
  Reader sub(size_t n) {
    align();
    need(n);
    Reader r(data_ + pos_, n, base_ + pos_, budget_);
    pos_ += n;
    return r;
  }
  // A child reader over bytes [from, to) of this reader's buffer, wherever the read position
  // is (nothing consumed). Fails unless from <= to <= size().
  Reader window(size_t from, size_t to) const;
  std::vector<uint8_t> bytes(size_t n);
  std::vector<uint8_t> rest() { return bytes(remaining()); }

  TwipsRect rect();
  Matrix matrix();
  ColorTransform cxform(bool withAlpha);
  RGBA rgb();
  RGBA rgba();

  // Accounts for `bytes` of model memory about to be allocated; throws when the budget is spent.
  // Readers without a budget allow anything.
  void charge(size_t bytes) {
    if (!budget_) return;
    if (bytes > budget_->bytesLeft) failBudget();
    budget_->bytesLeft -= bytes;
  }
  // charge() for `count` records of `recordSize` bytes, safe against overflow.
  void chargeRecords(size_t count, size_t recordSize);
  // What the budget still allows (unlimited readers: the largest size).
  size_t budgetLeft() const { return budget_ ? budget_->bytesLeft : SIZE_MAX; }

  // Throws a ParseError naming the file offset.
  [[noreturn]] void fail(const std::string& what) const;
  // Throws a ParseLimitError naming the file offset.
  [[noreturn]] void failLimit(const std::string& what) const;

 private:
  // ub() for fields that reach past the buffered bits.
  uint32_t ubFromBytes(unsigned bits);
  void need(size_t n) const {
    if (n > size_ - pos_) failNeed(n);
  }
  [[noreturn]] void failNeed(size_t n) const;
  [[noreturn]] void failBudget() const;
  const uint8_t* data_;
  size_t size_;
  size_t base_;
  ParseBudget* budget_;
  size_t pos_ = 0;
  uint8_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;
};

}  // namespace swf
