// The extra bindings: HttpRequest (lua_extra_http.cpp), Reachability, Crypto (base64,
// md5/sha1/sha256 hex digests through OpenSSL) and Device (platform, language, screen size, message
// box).
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "engine/render/MessageBox.h"
#include "engine/scene/Director.h"
#include "engine/script/DeviceServices.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"

// Script-only class tables of class functions; no instances exist.
namespace engine {
// The three empty classes serve as distinct C++ types for classFunction and defineClass, so that
// each table of functions gets its own script class.
class Reachability {};
class Crypto {};
class Device {};
}  // namespace engine

// These stand at global scope with fully qualified types. The strings are the same names that
// openExtraBindings passes to declareTypes and defineClass.
ENGINE_SCRIPT_TYPE(engine::Reachability, "Reachability")
ENGINE_SCRIPT_TYPE(engine::Crypto, "Crypto")
ENGINE_SCRIPT_TYPE(engine::Device, "Device")

namespace engine {
namespace script {
namespace {

bool isReachable(const std::string& host, int port, double timeoutSeconds) {
  return isHostReachable(host, port, timeoutSeconds);
}

// Hashes the data in one call and writes two lowercase hex digits per byte, so the 16 bytes of an
// MD5 give 32 characters. The length is passed along, so zero bytes in the data are hashed too. A
// failed digest gives an empty string.
std::string hexDigest(const EVP_MD* md, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr) != 1) return "";
  static const char kHex[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  for (unsigned i = 0; i < length; ++i) {
    // High half first: the byte 0xAF gives 10, written 'a', then 15, written 'f'.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}
std::string md5(const std::string& data) { return hexDigest(EVP_md5(), data); }
std::string sha1(const std::string& data) { return hexDigest(EVP_sha1(), data); }
std::string sha256(const std::string& data) { return hexDigest(EVP_sha256(), data); }

std::string encodeBase64(const std::string& data) {
  // Four characters for every three bytes begun, plus one for the terminating zero that
  // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9; the returned count is 8, and the resize
  // below cuts the zero off.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// The decoded bytes, or nil when the text is not valid base64 (line breaks are allowed).
Pushed decodeBase64(lua_State* L, const std::string& text) {
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                      &EVP_ENCODE_CTX_free);
  // Four characters decode to at most three bytes; the extra 3 leave room for a short remainder.
  std::string out(3 * (text.size() / 4) + 3, '\0');
  int n = 0, tail = 0;
  // OpenSSL takes the length as an int, so longer text is refused here and ends as nil.
  bool ok = ctx && text.size() <= static_cast<size_t>(INT32_MAX);
  if (ok) {
    EVP_DecodeInit(ctx.get());
    auto* dst = reinterpret_cast<unsigned char*>(&out[0]);
    // EVP_DecodeUpdate returns 0 or 1 on success and a negative value on bad input, while
    // EVP_DecodeFinal must return exactly 1. The final step writes after the n bytes already
    // decoded, hence n + tail below.
    ok = EVP_DecodeUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size())) >= 0 &&
         EVP_DecodeFinal(ctx.get(), dst + n, &tail) == 1;
  }
  if (ok) {
    lua_pushlstring(L, out.data(), static_cast<size_t>(n + tail));
  } else {
    lua_pushnil(L);
  }
  return {1};
}

const char* platform() { return devicePlatform(); }
std::string language() { return deviceLanguage(); }
Size screenSize() { return Director::getInstance()->getFrameSize(); }
// The engine's modal message box.
void showMessageBox(const std::string& message, const std::string& title) {
  engine::messageBox(message, title);
}

const Function kReachability[] = {
    {"isReachable", classFunction<Reachability, &isReachable>},
};
const Function kCrypto[] = {
    {"encodeBase64", classFunction<Crypto, &encodeBase64>},
    {"decodeBase64", classFunction<Crypto, &decodeBase64>},
    {"md5", classFunction<Crypto, &md5>},
    {"sha1", classFunction<Crypto, &sha1>},
    {"sha256", classFunction<Crypto, &sha256>},
};
const Function kDevice[] = {
    {"getPlatform", classFunction<Device, &platform>},
    {"getLanguage", classFunction<Device, &language>},
    {"getScreenSize", classFunction<Device, &screenSize>},
    {"showMessageBox", classFunction<Device, &showMessageBox>},
};

}  // namespace
}  // namespace script

// openHttpBindings opens and closes its own globals block, so it runs after endGlobals. The stack
// height noted at the start is restored at the end, whatever the steps between leave behind.
void openExtraBindings(lua_State* L) {
  using namespace script;
  int top = lua_gettop(L);
  declareTypes(L, {"Reachability", "Crypto", "Device"});
  beginGlobals(L);
  defineClass<Reachability>(L, "Reachability", "", kReachability);
  defineClass<Crypto>(L, "Crypto", "", kCrypto);
  defineClass<Device>(L, "Device", "", kDevice);
  endGlobals(L);
  openHttpBindings(L);
  lua_settop(L, top);
}

}  // namespace engine
