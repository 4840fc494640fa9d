// Feeds arbitrary bytes in arbitrary chunkings through the framing buffer and parses every
// delivered packet, reading each getter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Packet.h"
#include "engine/base/Log.h"
#include "exbuffer.h"

namespace {

size_t g_sink = 0;
bool g_twoByteHeads = true;  // the packet header's length field is then the framing head

void parseEach(char* data, int len) {
  if (len < 0) __builtin_trap();
  char* copy = static_cast<char*>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
  if (len > 0) std::memcpy(copy, data, static_cast<size_t>(len));
  Packet* p = new Packet(copy, len);
  // Summed as unsigned: the fields are arbitrary and may overflow an int.
  for (int v : {p->getPktLen(), p->getUid(), p->getProtoId(), p->getRouterId(), p->getConnId(),
                p->getMap(), p->getMsgLen()})
    g_sink += static_cast<unsigned>(v);
  g_sink += p->getMsgData().size() + p->getPktData().size() + p->getLuaTableData().size() +
            p->getBodyByHeaderLength().size();
  // The framer hands over exactly the bytes its head announced.
  if (g_twoByteHeads && len >= 2 && p->getPktLen() != len) __builtin_trap();
  p->release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::silenceLog();
  return 0;
}

// Layout: byte 0 picks the head format; then records of [1-byte chunk length][chunk bytes].
// A chunk length of 0 stands for a large chunk of 5000 bytes, so ring growth is reached.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  exbuffer* b = exbuffer_new();
  b->packetCallback = parseEach;
  g_twoByteHeads = !(data[0] & 1);
  if (data[0] & 1) {
    b->headLen = 4;
    b->endian = (data[0] >> 1) & 1;
  }
  size_t o = 1;
  while (o < size) {
    size_t n = data[o++];
    if (n == 0) n = 5000;
    if (n > size - o) n = size - o;
    unsigned buffered = exbuffer_getLen(b);
    int rc = exbuffer_put(b, data, static_cast<unsigned>(o), static_cast<unsigned>(n));
    if (rc == 0 && exbuffer_getLen(b) > buffered + n) __builtin_trap();
    if (rc != 0 && !b->framingError) __builtin_trap();
    while (exbuffer_hasPacket(b)) exbuffer_proc(b);
    o += n;
  }
  exbuffer_free(&b);
  return 0;
}
