// Lua modules whose source is built into the library (luasocket's Lua half), so the state
// needs no module folder on the device; the table is generated at build time.
#pragma once

#include <cstddef>

namespace engine {

struct EmbeddedLuaModule {
  const char* name;       // the name `require` takes, e.g. "socket.http"
  const char* chunkName;  // how errors and tracebacks name it, e.g. "@socket/http.lua"
  const unsigned char* source;
  size_t size;
};

extern const EmbeddedLuaModule kEmbeddedLuaModules[];
extern const size_t kEmbeddedLuaModuleCount;

}  // namespace engine
