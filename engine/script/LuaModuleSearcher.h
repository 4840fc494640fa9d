// require's searcher for Lua modules on package.path, reading through the file utilities' file
// source, so modules inside a package archive load like modules on disk.
#pragma once

struct lua_State;

namespace engine {

// Puts the searcher in place of Lua's own file searcher (package.loaders[2]), which opens
// files with fopen. Same rules as Lua's: each ';'-separated template of package.path with '?'
// replaced by the module name (dots turned into '/'), paths taken as they are.
void installModuleSearcher(lua_State* L);

}  // namespace engine
