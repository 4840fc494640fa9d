// Packet codec: the builder writes the 12-byte header, the parser reads it back field by field.
#include "Packet.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PacketStorage.h"

namespace {
// Raised in both constructors and lowered in the destructor, so invalid packets count too until
// they are released. Relaxed order is enough because the number guards no other data.
std::atomic<long> g_livePackets{0};
}  // namespace

BitReader::~BitReader() = default;

long Packet::liveCount() { return g_livePackets.load(std::memory_order_relaxed); }

unsigned BitReader::read(unsigned char* dst, unsigned n) {
  unsigned available = 0;
  // pos can already lie past size, since a short read still advances it by the full n. Testing
  // first keeps the unsigned subtraction from wrapping to a huge count.
  if (size > 0 && pos < static_cast<unsigned>(size)) available = static_cast<unsigned>(size) - pos;
  unsigned copied = n < available ? n : available;
  if (copied) std::memcpy(dst, buf + pos, copied);
  if (copied < n) std::memset(dst + copied, 0, n - copied);
  // Advances by n even when fewer bytes were copied, so later fields keep their offsets. With size
  // 5 and pos 2, a 4-byte read copies 3 bytes, adds one zero and leaves pos at 6; the next read
  // gives only zeros.
  pos += n;
  return copied;
}

Packet::Packet(int uid_, int protoId_, int map_, const char* msg, int msgLen_)
    : uid(uid_), protoId(protoId_), map(map_), msgLen(msgLen_), msgData(msg) {
  g_livePackets.fetch_add(1, std::memory_order_relaxed);
  // Leaving here keeps buf null and both size and pktLen at 0, which is the state isValid()
  // reports as false. A failed allocation below ends in the same state.
  if (msgLen_ < 0 || msgLen_ > kMaxPacketSize - kHeaderSize) return;
  size = pktLen = msgLen_ + kHeaderSize;
  // Zeroed memory matters: header byte 11 is never written below, and the body stays as it is when
  // msg is null.
  buf = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size), 1));
  if (!buf) {
    size = pktLen = 0;
    return;
  }
  pos = 0;
  const unsigned u = static_cast<unsigned>(uid_);
  // High byte first: a 300-byte body gives pktLen 312, or 0x0138, stored as 0x01 and 0x38.
  buf[0] = static_cast<unsigned char>(pktLen >> 8);
  buf[1] = static_cast<unsigned char>(pktLen);
  buf[2] = static_cast<unsigned char>(u >> 24);
  buf[3] = static_cast<unsigned char>(u >> 16);
  buf[4] = static_cast<unsigned char>(u >> 8);
  buf[5] = static_cast<unsigned char>(u);
  buf[6] = static_cast<unsigned char>(static_cast<unsigned>(protoId_) >> 8);
  buf[7] = static_cast<unsigned char>(protoId_);
  buf[8] = 0;  // router id
  buf[9] = 0;  // connection id
  // The builder puts the map number in the high nibble; the parser reads the low one.
  buf[10] = static_cast<unsigned char>(static_cast<unsigned>(map_) << 4);
  pos = 11;
  if (msg && msgLen_ > 0) std::memcpy(buf + kHeaderSize, msg, static_cast<size_t>(msgLen_));
}

Packet::Packet(char* data, int size_) {
  g_livePackets.fetch_add(1, std::memory_order_relaxed);
  buf = reinterpret_cast<unsigned char*>(data);
  // A negative size counts as an empty block, so every header field then reads as 0.
  size = size_ < 0 ? 0 : size_;
  pos = 0;
  if (size >= kHeaderSize) {
    // The whole header is there (every packet the manager keeps): the same fields as the reads
    // below give, read in place.
    const unsigned char* h = buf;
    pktLen = (h[0] << 8) | h[1];
    // The casts to unsigned keep a top byte of 0x80 or more from overflowing a signed shift. Four
    // bytes of 0xFF give uid -1.
    uid =
        static_cast<int>((static_cast<unsigned>(h[2]) << 24) | (static_cast<unsigned>(h[3]) << 16) |
                         (static_cast<unsigned>(h[4]) << 8) | h[5]);
    protoId = (h[6] << 8) | h[7];
    // Sign-extended, unlike the length and protocol id: a byte of 0xFF reads as -1, not 255.
    routerId = static_cast<signed char>(h[8]);
    connId = static_cast<signed char>(h[9]);
    map = h[10] & 0x0F;
    // Where the field reads below would also leave the cursor: 2 + 4 + 2 + 1 + 1 + 1 = 11. The
    // twelfth header byte is not decoded.
    pos = 11;
    return;
  }
  // Path for blocks under 12 bytes. The three bytes 00 03 07 give pktLen 3 and uid 0x07000000, and
  // the remaining fields are 0.
  unsigned char b[4];
  read(b, 2);
  pktLen = (b[0] << 8) | b[1];
  read(b, 4);
  uid = static_cast<int>((static_cast<unsigned>(b[0]) << 24) | (static_cast<unsigned>(b[1]) << 16) |
                         (static_cast<unsigned>(b[2]) << 8) | b[3]);
  read(b, 2);
  protoId = (b[0] << 8) | b[1];
  read(b, 1);
  routerId = static_cast<signed char>(b[0]);
  read(b, 1);
  connId = static_cast<signed char>(b[0]);
  read(b, 1);
  map = b[0] & 0x0F;
}

Packet::~Packet() {
  g_livePackets.fetch_sub(1, std::memory_order_relaxed);
  // Trailing bytes belong to the same allocation as the object and go when operator delete
  // releases it; passing that inner pointer to free() would corrupt the heap.
  if (!bytesTrailing_) std::free(buf);
  buf = nullptr;
}

void* Packet::operator new(size_t size) {
  if (void* memory = packet_storage::allocate(size)) return memory;
  throw std::bad_alloc();
}
void* Packet::operator new(size_t size, TrailingBytes bytes) {
  // Returns null on failure where the plain form throws, and parse() relies on that.
  return packet_storage::allocate(size + bytes.count);
}
void Packet::operator delete(void* memory) { packet_storage::release(memory); }
void Packet::operator delete(void* memory, TrailingBytes) { packet_storage::release(memory); }

Packet* Packet::parse(const char* data, int size) {
  if (size < 0 || (size > 0 && !data)) return nullptr;
  const size_t count = static_cast<size_t>(size);
  // Called as a plain function, not through a new-expression, so that null can be tested before an
  // object is constructed in the memory.
  void* memory = operator new (sizeof(Packet), TrailingBytes{count});
  if (!memory) return nullptr;
  char* bytes = static_cast<char*>(memory) + sizeof(Packet);
  if (count) std::memcpy(bytes, data, count);
  Packet* packet = ::new (memory) Packet(bytes, size);
  // The constructor leaves this false, as fits a block from malloc, so it must be set before the
  // packet can be released.
  packet->bytesTrailing_ = true;
  return packet;
}

Packet* Packet::create(int uid, int protoId, int map, const char* msg, int msgLen) {
  Packet* p = new Packet(uid, protoId, map, msg, msgLen);
  if (!p->isValid()) {
    p->release();
    return nullptr;
  }
  return p;
}

std::string Packet::zeroTerminatedFrom(int offset) const {
  if (!buf || offset >= size) return std::string();
  const char* start = reinterpret_cast<const char*>(buf) + offset;
  // The search is bounded by the bytes held, so the body needs no terminator. A body of "ab", a
  // zero and "cd" gives "ab" here, while getLuaTableData() returns all five bytes.
  const void* zero = std::memchr(start, 0, static_cast<size_t>(size - offset));
  size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - start)
                  : static_cast<size_t>(size - offset);
  return std::string(start, n);
}

std::string Packet::getMsgData() const { return zeroTerminatedFrom(kHeaderSize); }

std::string Packet::getPktData() const { return zeroTerminatedFrom(0); }

std::string Packet::getLuaTableData() const {
  if (!buf || size <= kHeaderSize) return std::string();
  return std::string(reinterpret_cast<const char*>(buf) + kHeaderSize,
                     static_cast<size_t>(size - kHeaderSize));
}

std::string Packet::getBodyByHeaderLength() const {
  // The smaller length wins: pktLen 20 with 16 bytes held gives 4 body bytes, and pktLen 20 with
  // 30 held gives 8.
  int end = pktLen < size ? pktLen : size;
  if (!buf || end <= kHeaderSize) return std::string();
  return std::string(reinterpret_cast<const char*>(buf) + kHeaderSize,
                     static_cast<size_t>(end - kHeaderSize));
}
