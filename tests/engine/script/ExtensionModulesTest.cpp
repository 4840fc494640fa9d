// The extension modules inside the embedded state: cjson, zlib, socket.core, mime.core and the
// socket library's Lua modules.
#include <zlib.h>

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

TEST_F(ExtensionModulesTest, SocketPathGoesAfterEntriesAlreadyThere) {
  engine::LuaEngine fresh;
  lua_State* S = fresh.getLuaState();
  fresh.addSearchPath("/game/scripts");
  engine::openExtensionModules(S);
  lua_getglobal(S, "package");
  lua_getfield(S, -1, "path");
  std::string path = lua_tostring(S, -1);
  lua_pop(S, 2);
  EXPECT_EQ(path.rfind("/game/scripts/?.lua;", 0), 0u) << path;
  EXPECT_GT(path.size(), std::string("/game/scripts/?.lua;").size()) << "the socket entries follow";
}

}  // namespace
