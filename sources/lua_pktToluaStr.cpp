// pktToluaStr: the script side of reading a received body with its zero bytes intact.
#include "lua_pktToluaStr.h"

#include <tolua++.h>

#include "Packet.h"
#include "engine/base/Ref.h"

namespace {

// Whether argument 1 is a Packet. The packet class's table, once seen, is kept in upvalue 1 (when
// registered by registerPktToluaStr), so a packet is known by one comparison; anything else gets
// tolua's check and its texts.
bool isPacket(lua_State* L, tolua_Error* error) {
  if (lua_getmetatable(L, 1)) {
    bool known = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
    lua_pop(L, 1);
    if (known) return true;
  }
  if (!tolua_isusertype(L, 1, "Packet", 0, error)) return false;
  if (lua_type(L, lua_upvalueindex(1)) != LUA_TNONE) {
    int top = lua_gettop(L);
    luaL_getmetatable(L, "Packet");
    if (lua_getmetatable(L, 1) && lua_rawequal(L, -1, -2)) {
      lua_pop(L, 1);
      lua_replace(L, lua_upvalueindex(1));
    } else {
      lua_settop(L, top);
    }
  }
  return true;
}

}  // namespace

int pktToluaStr(lua_State* L) {
  tolua_Error error;
  if (!isPacket(L, &error) || !tolua_isnoobj(L, 2, &error)) {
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

void registerPktToluaStr(lua_State* L) {
  lua_pushnil(L);
  lua_pushcclosure(L, pktToluaStr, 1);
  lua_setglobal(L, "pktToluaStr");
}
