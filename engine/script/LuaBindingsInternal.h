// Openers of the engine binding groups, called by openEngineBindings in dependency order.
#pragma once

struct lua_State;

namespace engine {
namespace script {

void openBaseBindings(lua_State* L);
void openSceneBindings(lua_State* L);
void openActionBindings(lua_State* L);
void openCoreBindings(lua_State* L);
void openRenderBindings(lua_State* L);
void openAudioBindings(lua_State* L);
// Drops every notification observer the scripts of `L` registered (the state is closing: its
// functions go with it, and a later state at the same address must not inherit them).
void forgetScriptObservers(lua_State* L);
// Extra bindings opened by openExtraBindings.
void openHttpBindings(lua_State* L);

}  // namespace script
}  // namespace engine
