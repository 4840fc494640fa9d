// Stream framing buffer: ring storage, head reading and packet delivery.
#include "exbuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"

namespace {

const unsigned int kRingSize = 102400;
const unsigned int kPacketAreaStep = 512;
const int kPacketsPerCall = 1000;
// A 4-byte head could announce gigabytes, and a peer could send faster than packets are taken:
// the ring holds at most this much unless the owner sets another limit.
const unsigned int kDefaultMaxBuffered = 4u * 1024u * 1024u;

// Host byte order, found once. Only the main thread frames bytes, so a plain record will do.
struct HostEndian {
  unsigned char determined : 1;
  unsigned char little : 1;
};
HostEndian g_hostEndian = {0, 0};

unsigned int roundUp512(unsigned int n) {
  return (n / kPacketAreaStep + (n % kPacketAreaStep ? 1 : 0)) * kPacketAreaStep;
}

// Copies n ring bytes starting at ring index `from` into dst, wrapping at the end of the ring.
void copyOut(const exbuffer* b, unsigned int from, unsigned char* dst, unsigned int n) {
  unsigned int first = from < b->bufferLen ? b->bufferLen - from : 0;
  if (first > n) first = n;
  if (first) std::memcpy(dst, b->buffer + from, first);
  if (n > first) std::memcpy(dst + first, b->buffer, n - first);
}

// Grows the ring to newLen, keeping the buffered bytes in order. Where they wrapped round the
// old end, the part at the start of the ring moves on past the old end into the added space
// (and, if the added space is shorter than that part, its tail stays at the start, shifted down).
bool growRing(exbuffer* b, unsigned int newLen) {
  unsigned char* grown = static_cast<unsigned char*>(std::realloc(b->buffer, newLen));
  if (!grown) return false;
  unsigned int oldLen = b->bufferLen;
  unsigned int added = newLen - oldLen;
  std::memset(grown + oldLen, 0, added);
  b->buffer = grown;
  b->bufferLen = newLen;
  if (b->writePos < b->readPos) {
    unsigned int wrapped = b->writePos;
    unsigned int moved = wrapped < added ? wrapped : added;
    std::memcpy(grown + oldLen, grown, moved);
    if (wrapped > moved) {
      std::memmove(grown, grown + moved, wrapped - moved);
      b->writePos = wrapped - moved;
    } else {
      b->writePos = oldLen + wrapped;
    }
  }
  return true;
}

void dropBuffered(exbuffer* b) {
  b->readPos = 0;
  b->writePos = 0;
  b->packetLen = 0;
}

// Drops everything and refuses further bytes (the caller has logged what broke the stream).
int failFraming(exbuffer* b) {
  dropBuffered(b);
  b->framingError = 1;
  return -1;
}

int framingFailure(exbuffer* b, unsigned int head) {
  engine::log(
      "exbuffer: bad length head %u (a packet is at least its %u head bytes, at most %u), "
      "dropping %u buffered bytes",
      head, static_cast<unsigned>(b->headLen), b->maxBuffered, exbuffer_getLen(b));
  return failFraming(b);
}

}  // namespace

void check_host_endian() {
  if (g_hostEndian.determined) return;
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  g_hostEndian.little = first == 1;
  g_hostEndian.determined = 1;
}

unsigned short _ntohs(unsigned short v, unsigned int endian) {
  check_host_endian();
  bool swap = endian == 0 ? g_hostEndian.little : !g_hostEndian.little;
  if (!swap) return v;
  return static_cast<unsigned short>((v >> 8) | (v << 8));
}

unsigned int _ntohl(unsigned int v, unsigned int endian) {
  check_host_endian();
  bool swap = endian == 0 ? g_hostEndian.little : !g_hostEndian.little;
  if (!swap) return v;
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

exbuffer* exbuffer_new() {
  exbuffer* b = static_cast<exbuffer*>(std::calloc(1, sizeof(exbuffer)));
  if (!b) return nullptr;
  b->headLen = 2;
  b->endian = 0;
  b->bufferLen = kRingSize;
  b->packetBufLen = kPacketAreaStep;
  b->buffer = static_cast<unsigned char*>(std::calloc(kRingSize, 1));
  b->packetBuf = static_cast<unsigned char*>(std::malloc(kPacketAreaStep));
  b->headBuf = static_cast<unsigned char*>(std::calloc(4, 1));
  b->maxBuffered = kDefaultMaxBuffered;
  if (!b->buffer || !b->packetBuf || !b->headBuf) exbuffer_free(&b);
  return b;
}

void exbuffer_free(exbuffer** p) {
  if (!p || !*p) return;
  exbuffer* b = *p;
  std::free(b->packetBuf);
  std::free(b->buffer);
  std::free(b->headBuf);
  b->packetCallback = nullptr;
  std::free(b);
  *p = nullptr;
}

unsigned int exbuffer_getLen(exbuffer* b) {
  if (b->writePos >= b->readPos) return b->writePos - b->readPos;
  return b->writePos + b->bufferLen - b->readPos;
}

bool exbuffer_hasPacket(exbuffer* b) {
  if (!b || b->framingError) return false;
  unsigned int buffered = exbuffer_getLen(b);
  if (b->packetLen) return buffered >= b->packetLen;
  // A head not read yet: it is enough to know that a head's worth of bytes is there; whether the
  // packet behind it is complete is for exbuffer_proc to find out (cheaply, it stops there).
  if (buffered < b->headLen) return false;
  unsigned char head[4] = {0, 0, 0, 0};
  copyOut(b, b->readPos, head, b->headLen == 2 ? 2 : 4);
  unsigned int len;
  if (b->headLen == 2) {
    uint16_t v;
    std::memcpy(&v, head, 2);
    len = _ntohs(v, b->endian);
  } else {
    uint32_t v;
    std::memcpy(&v, head, 4);
    len = _ntohl(v, b->endian);
  }
  // A bad head counts as work: exbuffer_proc reports it.
  return len < b->headLen || buffered >= len;
}

int exbuffer_put(exbuffer* b, const unsigned char* data, unsigned int start, unsigned int len) {
  if (!b) return -1;
  if (b->framingError) return -1;
  if (len && data) {
    unsigned int buffered = exbuffer_getLen(b);
    // Grow before the ring would be full: a full ring has readPos == writePos and would read as
    // empty, so the ring always keeps at least one byte free.
    uint64_t needed = static_cast<uint64_t>(buffered) + len;
    // What is buffered is at most one unfinished packet (its length was checked against the
    // limit) unless packets pile up behind the per-call limit faster than they are taken.
    if (buffered > b->maxBuffered) {
      engine::log("exbuffer: %u buffered bytes pass the limit of %u, dropping them", buffered,
                  b->maxBuffered);
      return failFraming(b);
    }
    if (needed >= b->bufferLen) {
      if (needed + 1 > 0xFFFFFE00ull ||
          !growRing(b, roundUp512(static_cast<unsigned>(needed + 1)))) {
        engine::log("exbuffer: cannot grow the ring to hold %llu bytes, dropping %u buffered bytes",
                    static_cast<unsigned long long>(needed), buffered);
        return failFraming(b);
      }
    }
    if (exbuffer_getLen(b) == 0) {
      b->readPos = 0;
      b->writePos = 0;
    }
    const unsigned char* src = data + start;
    if (static_cast<uint64_t>(b->writePos) + len > b->bufferLen) {
      unsigned int first = b->bufferLen - b->writePos;
      if (first) std::memcpy(b->buffer + b->writePos, src, first);
      std::memcpy(b->buffer, src + first, len - first);
      b->writePos = len - first;
    } else {
      std::memcpy(b->buffer + b->writePos, src, len);
      b->writePos += len;
    }
  }
  return exbuffer_proc(b);
}

int exbuffer_proc(exbuffer* b) {
  if (!b) return -1;
  if (b->framingError) return -1;
  int count = kPacketsPerCall + 1;
  for (;;) {
    if (--count == 0) {
      std::fputs("count>1000\n", stderr);
      return 0;
    }
    unsigned int buffered = exbuffer_getLen(b);
    if (b->packetLen == 0) {
      if (buffered < b->headLen) return 0;
      if (b->headLen == 2) {
        copyOut(b, b->readPos, b->headBuf, 2);
        std::memcpy(b->head16, b->headBuf, 2);
        uint16_t v;
        std::memcpy(&v, b->head16, 2);
        b->packetLen = _ntohs(v, b->endian);
      } else {
        copyOut(b, b->readPos, b->headBuf, 4);
        std::memcpy(b->head32, b->headBuf, 4);
        uint32_t v;
        std::memcpy(&v, b->head32, 4);
        b->packetLen = _ntohl(v, b->endian);
      }
      // A head smaller than itself would make the stream stall (length 0) or step inside the
      // head (length 1); a huge 4-byte head would grow the ring without bound.
      if (b->packetLen < b->headLen || b->packetLen > b->maxBuffered)
        return framingFailure(b, b->packetLen);
    }
    if (buffered < b->packetLen) return 0;
    if (b->packetBufLen < b->packetLen) {
      unsigned int grown = roundUp512(b->packetLen);
      unsigned char* area = static_cast<unsigned char*>(std::malloc(grown));
      if (!area) {
        engine::log("exbuffer: no memory for a %u-byte packet, dropping %u buffered bytes",
                    b->packetLen, buffered);
        return failFraming(b);
      }
      std::free(b->packetBuf);
      b->packetBuf = area;
      b->packetBufLen = grown;
    }
    // A packet that lies in one piece in the ring is handed over from there; only one that
    // wraps round the end is gathered into the packet area. Either way the callback gets the
    // whole packet contiguous, valid until it returns (nothing writes the ring meanwhile).
    unsigned char* packet;
    if (static_cast<uint64_t>(b->readPos) + b->packetLen > b->bufferLen) {
      copyOut(b, b->readPos, b->packetBuf, b->packetLen);
      packet = b->packetBuf;
      b->readPos = b->packetLen - (b->bufferLen - b->readPos);
    } else {
      packet = b->buffer + b->readPos;
      b->readPos += b->packetLen;
    }
    int length = static_cast<int>(b->packetLen);
    b->packetLen = 0;
    if (b->packetCallback)
      b->packetCallback(reinterpret_cast<char*>(packet), length);
    else
      std::printf("receive packet:%d\n", length);
    if (b->readPos == b->writePos) return 0;
  }
}

namespace {
// "%02x " of every byte value, padded to four bytes, so a line is one table read and one 4-byte
// copy per byte (every packet received writes one); each copy's fourth byte is overwritten by the
// next group or by the newline.
struct HexGroups {
  char text[256][4];
  constexpr HexGroups() : text() {
    const char digits[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
      text[b][0] = digits[b >> 4];
      text[b][1] = digits[b & 15];
      text[b][2] = ' ';
      text[b][3] = '\n';
    }
  }
};
constexpr HexGroups kHexGroups;
}  // namespace

unsigned int exbuffer_formatHex(const unsigned char* data, unsigned short len, char* out) {
  unsigned int n = len < 50 ? len : 50;
  for (unsigned int i = 0; i < n; ++i) std::memcpy(out + i * 3, kHexGroups.text[data[i]], 4);
  out[n * 3] = '\n';
  return n * 3 + 1;
}

void exbuffer_printHex(const unsigned char* data, unsigned short len) {
  char line[50 * 3 + 1];
  std::fwrite(line, 1, exbuffer_formatHex(data, len, line), stdout);
}

void exbuffer_dump(exbuffer* b, unsigned short len) {
  // The ring holds bufferLen bytes; never print past it.
  unsigned short n = len;
  if (n > b->bufferLen) n = static_cast<unsigned short>(b->bufferLen);
  exbuffer_printHex(b->buffer, n);
}
