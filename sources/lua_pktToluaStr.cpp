// pktToluaStr: the script side of reading a received body with its zero bytes intact.
#include "lua_pktToluaStr.h"

#include <tolua++.h>

#include "Packet.h"
#include "engine/base/Ref.h"

int pktToluaStr(lua_State* L) {
  tolua_Error error;
  if (!tolua_isusertype(L, 1, "Packet", 0, &error) || !tolua_isnoobj(L, 2, &error)) {
    tolua_error(L, "#ferror in function 'pktToluaStr'.", &error);
    return 0;
  }
  // Engine objects travel in their userdata as their engine::Ref address.
  auto* ref = static_cast<engine::Ref*>(tolua_tousertype(L, 1, nullptr));
  const Packet* packet = static_cast<const Packet*>(ref);
  if (!packet) {
    tolua_error(L, "invalid 'self' in function 'pktToluaStr'", nullptr);
    return 0;
  }
  // The length the header gives, but never past the bytes the packet holds. Pushed straight
  // from the packet's buffer: nothing with a destructor is alive if the push raises an error.
  int end = packet->getPktLen() < packet->getSize() ? packet->getPktLen() : packet->getSize();
  const unsigned char* bytes = packet->getBuffer();
  if (!bytes || end <= Packet::kHeaderSize) {
    lua_pushlstring(L, "", 0);
  } else {
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes) + Packet::kHeaderSize,
                    static_cast<size_t>(end - Packet::kHeaderSize));
  }
  return 1;
}

void registerPktToluaStr(lua_State* L) { lua_register(L, "pktToluaStr", pktToluaStr); }
