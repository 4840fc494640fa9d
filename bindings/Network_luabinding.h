// The script binding module: the system's classes, constants and saveResToLocal.
#pragma once

struct lua_State;

// Registers everything in the global table of L; returns 1 and leaves the stack as it was.
// Exported from libgame.so under this plain name, like a Lua C module's opener.
extern "C" int luaopen_Network_luabinding(lua_State* L);
