// Openers of what the engine gives a script state: its own bindings, the extension modules and
// the extra bindings. Each takes the state, registers into its global table and leaves the stack
// as it found it. The start-up code opens them in this order: LuaEngine::defaultEngine() (which
// already opened the engine bindings), then openExtensionModules, then openExtraBindings.
#pragma once

struct lua_State;

namespace engine {

// The engine's own classes (Ref, Point, Size, Rect, String, MenuHandler, Color3B, Color4B,
// Node, Scene, Layer, ColorLayer, Sprite, Label, Director, the actions with Animation/Animate
// and a script CallFunc, Scheduler, NotificationCenter, FileUtils, UserDefault, SpriteFrame,
// SpriteFrameCache, Texture2D, TextureCache, MusicAndEffects) and node:registerScriptHandler.
// Also opens the binding runtime (tolua_open). Safe to call again on the same state.
void openEngineBindings(lua_State* L);

// Makes "cjson", "zlib", "socket.core" and "mime.core" loadable by require (package.preload,
// linked in) and appends the directory of the socket library's Lua modules ("socket",
// "socket.http", "ltn12", "mime", ...) to package.path.
void openExtensionModules(lua_State* L);

// Small native helpers: HttpRequest (GET/POST with a script callback), Reachability, Crypto
// (base64, md5/sha1/sha256 hex), Device (platform, language, screen size, message box).
void openExtraBindings(lua_State* L);

}  // namespace engine
