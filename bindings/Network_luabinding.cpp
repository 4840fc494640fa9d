// Registers the binding module's classes, constants and saveResToLocal from their tables.
#include "bindings/Network_luabinding.h"

#include "bindings/BindingTypes.h"

namespace {

// Fills the script state's global table. The runtime is opened and the type names are declared
// first; then, between beginGlobals and endGlobals, constants and the define step of each class
// are registered in a fixed order.
void defineConstants(lua_State* L, std::initializer_list<std::pair<const char*, int>> constants) {
  for (const auto& constant : constants) tolua_constant(L, constant.first, constant.second);
}

}  // namespace

int luaopen_Network_luabinding(lua_State* L) {
  engine::script::openRuntime(L);
  // All type names go in before any class is defined, so a define step can name a base such as Ref
  // or Sprite that has no define step here.
  engine::script::declareTypes(
      L, {"Point", "CCRemotePlist", "String", "PacketManager", "MenuHandler", "VedioHelper",
          "CCSWFNode", "Packet", "CCRemoteSprite", "ZYWebView", "BasePlatform", "BattleHero",
          "AppUtils", "Sprite", "Ref", "Node", "Battle"});
  engine::script::beginGlobals(L);
  defineConstants(L, {{"CL", 0}, {"LC", 1}, {"LR", 2}, {"RL", 3}, {"CG", 4}, {"GC", 5}});
  bindings::definePacket(L);
  bindings::definePacketManager(L);
  bindings::defineBattle(L);
  // Runs before defineBattleHero, which names CCSWFNode as its base.
  bindings::defineSWFNode(L);
  bindings::defineVedioHelper(L);
  bindings::defineBattleHero(L);
  defineConstants(L, {{"NORMALATK", 0}, {"SKILLATK", 1}, {"AOYIATK", 2}});
  bindings::defineBasePlatform(L);
  bindings::defineAppUtils(L);
  bindings::defineSaveResToLocal(L);
  bindings::defineRemotePlist(L);
  bindings::defineRemoteSprite(L);
  engine::script::endGlobals(L);
  return 1;
}
