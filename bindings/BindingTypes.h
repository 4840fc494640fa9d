// Script type names of the system's classes and the argument kinds the binding module adds.
#pragma once

#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBinding.h"

class Packet;
class PacketManager;
class Battle;
class CCSWFNode;
class VedioHelper;
class BattleHero;
class BasePlatform;
class AppUtils;
class CCRemotePlist;
class CCRemoteSprite;

ENGINE_SCRIPT_TYPE(Packet, "Packet")
ENGINE_SCRIPT_TYPE(PacketManager, "PacketManager")
ENGINE_SCRIPT_TYPE(Battle, "Battle")
ENGINE_SCRIPT_TYPE(CCSWFNode, "CCSWFNode")
ENGINE_SCRIPT_TYPE(VedioHelper, "VedioHelper")
ENGINE_SCRIPT_TYPE(BattleHero, "BattleHero")
ENGINE_SCRIPT_TYPE(BasePlatform, "BasePlatform")
ENGINE_SCRIPT_TYPE(AppUtils, "AppUtils")
ENGINE_SCRIPT_TYPE(CCRemotePlist, "CCRemotePlist")
ENGINE_SCRIPT_TYPE(CCRemoteSprite, "CCRemoteSprite")

namespace bindings {

// A text argument that also knows how many bytes the script's string holds, so a byte count
// given with it can be cut to the string (nil: null text, length 0).
struct SizedText {
  const char* text = nullptr;
  size_t length = 0;
  // `count` cut to what the text holds; a null text keeps it (the callee then reads nothing).
  int clamp(int count) const {
    if (!text || count < 0) return count;
    return static_cast<size_t>(count) > length ? static_cast<int>(length) : count;
  }
};

// Raw data with the size of its block when the script gave a full userdata (0 for light
// userdata, whose size nobody knows).
struct SizedRaw {
  void* address = nullptr;
  size_t length = 0;
  bool known = false;
};

// The registration steps of each class, in the module's order.
void definePacket(lua_State* L);
void definePacketManager(lua_State* L);
void defineBattle(lua_State* L);
void defineSWFNode(lua_State* L);
void defineVedioHelper(lua_State* L);
void defineBattleHero(lua_State* L);
void defineBasePlatform(lua_State* L);
void defineAppUtils(lua_State* L);
void defineSaveResToLocal(lua_State* L);
void defineRemotePlist(lua_State* L);
void defineRemoteSprite(lua_State* L);

}  // namespace bindings

namespace engine {
namespace script {
namespace detail {

template <>
struct Arg<bindings::SizedText> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  struct Holder {
    bindings::SizedText v;
    Holder(lua_State* L, int i) {
      if (!lua_isnil(L, i)) v.text = lua_tolstring(L, i, &v.length);
    }
    bindings::SizedText get() { return v; }
  };
};

template <>
struct Arg<bindings::SizedRaw> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return Arg<RawData>::check(L, i, e); }
  struct Holder {
    bindings::SizedRaw v;
    Holder(lua_State* L, int i) {
      v.address = lua_touserdata(L, i);
      if (lua_type(L, i) == LUA_TUSERDATA) {
        v.length = lua_objlen(L, i);
        v.known = true;
      }
    }
    bindings::SizedRaw get() { return v; }
  };
};

}  // namespace detail
}  // namespace script
}  // namespace engine
