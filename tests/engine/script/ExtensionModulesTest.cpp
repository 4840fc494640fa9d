// The extension modules inside the embedded state: cjson, zlib, socket.core, mime.core and the
// socket library's Lua modules.
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ScriptTestSupport.h"

namespace {

class ExtensionModulesTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    engine::openExtensionModules(L);
  }
};

TEST_F(ExtensionModulesTest, CjsonRoundTrip) {
  run(R"(
    cjson = require 'cjson'
    local text = cjson.encode({name = 'hero', level = 12, items = {1, 2, 3}, ok = true})
    back = cjson.decode(text)
  )");
  EXPECT_EQ(eval("back.name .. back.level .. #back.items .. tostring(back.ok)"), "hero123true");
  EXPECT_EQ(eval("cjson.encode({1, 'two', false})"), "[1,\"two\",false]");
  // Malformed input is a script error, not a crash.
  EXPECT_NE(errorOf("cjson.decode('{bad')"), "");
}

TEST_F(ExtensionModulesTest, ZlibInflatesBytesDeflatedNatively) {
  std::string original;
  for (int i = 0; i < 200; ++i) original += "packet body " + std::to_string(i) + "\n";
  uLongf size = compressBound(original.size());
  std::string packed(size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &size,
                     reinterpret_cast<const Bytef*>(original.data()), original.size()),
            Z_OK);
  packed.resize(size);
  engine_->setGlobalString("packed", packed);
  run("zlib = require 'zlib' unpacked = zlib.inflate()(packed)");
  EXPECT_EQ(global("unpacked"), original);
  // And the other way round, inside the state.
  run("again = zlib.inflate()(zlib.deflate()(unpacked, 'finish'))");
  EXPECT_EQ(global("again"), original);
  EXPECT_NE(errorOf("zlib.inflate()('not deflated at all')"), "");
}

TEST_F(ExtensionModulesTest, SocketCoreCreatesTcpObjects) {
  run(R"(
    core = require 'socket.core'
    local tcp = core.tcp()
    kind = tostring(tcp):match('^tcp{(%a+)}')
    tcp:close()
    hasGettime = type(core.gettime) == 'function'
  )");
  EXPECT_EQ(global("kind"), "master");
  EXPECT_EQ(eval("hasGettime"), "true");
}

TEST_F(ExtensionModulesTest, MimeCoreEncodes) {
  run("mime = require 'mime.core' encoded = mime.b64('hello world')");
  EXPECT_EQ(global("encoded"), "aGVsbG8gd29ybGQ=");
}

TEST_F(ExtensionModulesTest, SocketLuaModulesLoad) {
  for (const char* module : {"socket", "socket.http", "socket.url", "ltn12", "mime"}) {
    EXPECT_EQ(errorOf(std::string("require '") + module + "'"), "") << module;
  }
  EXPECT_EQ(eval("require('socket.url').escape('a b')"), "a%20b");
  EXPECT_EQ(eval("(require('mime').b64('ab'))"), "YWI=");
}

// The socket scripts are built in: they load with no module folder on the search paths, a
// decoy of the same name on disk does not replace them, and the search paths stay the game's.
TEST_F(ExtensionModulesTest, SocketLuaModulesComeFromTheLibraryNotTheDisk) {
  const std::string decoys = std::string(GAME_BINARY_DIR) + "/tests/lua_module_decoys";
  ASSERT_EQ(std::system(("mkdir -p " + decoys + "/socket").c_str()), 0);
  for (const char* file : {"/socket/url.lua", "/ltn12.lua"}) {
    std::ofstream(decoys + file) << "return { decoy = true }";
  }
  engine::LuaEngine fresh;
  lua_State* S = fresh.getLuaState();
  luaL_dostring(S, ("package.path = '" + decoys + "/?.lua' package.cpath = ''").c_str());
  engine::openExtensionModules(S);
  ASSERT_EQ(luaL_dostring(S, R"(
    local url = require 'socket.url'
    local ltn12 = require 'ltn12'
    local http = require 'socket.http'
    result = tostring(url.decoy) .. ' ' .. url.escape('a b') .. ' ' .. type(ltn12.pump.all) ..
             ' ' .. type(http.request) .. ' ' .. package.path
  )"),
            0)
      << lua_tostring(S, -1);
  lua_getglobal(S, "result");
  EXPECT_EQ(std::string(lua_tostring(S, -1)), "nil a%20b function function " + decoys + "/?.lua");
  lua_pop(S, 1);
}

// A module error names the module's own file, as it would for a file on disk.
TEST_F(ExtensionModulesTest, EmbeddedModuleChunksCarryTheirFileNames) {
  run("info = debug.getinfo(require('socket.url').escape, 'S').source");
  EXPECT_EQ(global("info"), "@socket/url.lua");
}

}  // namespace
