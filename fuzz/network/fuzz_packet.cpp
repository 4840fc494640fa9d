// Parses arbitrary bytes as a received packet (directly and through the packet manager) and
// checks that building a packet from arbitrary fields writes the header it should.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Packet.h"
#include "PacketManager.h"
#include "engine/base/Log.h"

namespace {

size_t g_sink = 0;

// `parsed`: the fields came off the wire, so they lie in their wire ranges (a built packet keeps
// its arguments unmasked).
void readEverything(const Packet* p, bool parsed) {
  // Summed as unsigned: the fields are arbitrary and may overflow an int.
  for (int v : {p->getPktLen(), p->getUid(), p->getProtoId(), p->getRouterId(), p->getConnId(),
                p->getMap(), p->getMsgLen()})
    g_sink += static_cast<unsigned>(v);
  g_sink += p->getMsgData().size() + p->getPktData().size() + p->getLuaTableData().size() +
            p->getBodyByHeaderLength().size();
  if (parsed && (p->getMap() < 0 || p->getMap() > 15)) __builtin_trap();
  if (parsed && (p->getRouterId() < -128 || p->getRouterId() > 127)) __builtin_trap();
  if (parsed && (p->getProtoId() < 0 || p->getProtoId() > 0xFFFF)) __builtin_trap();
  if (p->getBodyByHeaderLength().size() > static_cast<size_t>(p->getSize())) __builtin_trap();
}

int32_t field(const uint8_t* d) {
  uint32_t v = (static_cast<uint32_t>(d[0]) << 24) | (static_cast<uint32_t>(d[1]) << 16) |
               (static_cast<uint32_t>(d[2]) << 8) | d[3];
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::silenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 1. The parser over exactly the given bytes.
  char* block = static_cast<char*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(block, data, size);
  Packet* parsed = new Packet(block, static_cast<int>(size));
  readEverything(parsed, true);
  parsed->release();

  // 2. The same bytes as a received packet of the manager.
  PacketManager* manager = PacketManager::sharedManager();
  manager->insertPacket(reinterpret_cast<const char*>(data), static_cast<int>(size));
  while (Packet* p = manager->popPacket()) {
    if (p->getSize() != static_cast<int>(size)) __builtin_trap();
    readEverything(p, true);
    p->release();
  }

  // 3. The builder from fields taken off the front; the rest is the body.
  if (size >= 12) {
    const int uid = field(data), protoId = field(data + 4), map = field(data + 8);
    const int msgLen = static_cast<int>(size - 12);
    Packet* built =
        Packet::create(uid, protoId, map, reinterpret_cast<const char*>(data + 12), msgLen);
    if (!built) {
      if (msgLen <= Packet::kMaxPacketSize - Packet::kHeaderSize) __builtin_trap();
      return 0;
    }
    const unsigned char* b = built->getBuffer();
    if (built->getSize() != msgLen + 12) __builtin_trap();
    if (((b[0] << 8) | b[1]) != msgLen + 12) __builtin_trap();
    if (field(b + 2) != uid) __builtin_trap();
    if (b[6] != ((protoId >> 8) & 0xFF) || b[7] != (protoId & 0xFF)) __builtin_trap();
    if (b[8] || b[9] || b[11]) __builtin_trap();
    if (b[10] != static_cast<unsigned char>(static_cast<unsigned>(map) << 4)) __builtin_trap();
    if (msgLen && std::memcmp(b + 12, data + 12, static_cast<size_t>(msgLen)) != 0)
      __builtin_trap();
    if (built->getProtoId() != protoId || built->getMap() != map) __builtin_trap();
    readEverything(built, false);
    built->release();
  }
  return 0;
}
