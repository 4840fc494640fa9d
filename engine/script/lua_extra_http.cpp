// The HTTP extra binding: HttpRequest for scripts, reporting to a script function.
#include <string>

#include "engine/network/HttpRequest.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"
#include "engine/script/ScriptCallback.h"

ENGINE_SCRIPT_TYPE(engine::HttpRequest, "HttpRequest")

namespace engine {
namespace script {
namespace {

HttpRequest* create(const std::string& url) { return HttpRequest::create(url); }

// f(status, body, errorCode, errorMessage), once, on the main thread: status 0 and errorCode set
// when no response arrived. Replaces an earlier function; the handler goes with the request.
void setScriptCallback(HttpRequest* r, lua_State* L, HandlerFunction f) {
  SharedScriptCallback callback = makeScriptCallback(L, f.id);
  r->setCallback([callback](HttpRequest*, const HttpResponse& response) {
    if (lua_State* S = callback->state()) {
      lua_pushnumber(S, static_cast<lua_Number>(response.status));
      lua_pushlstring(S, response.body.data(), response.body.size());
      lua_pushinteger(S, response.errorCode);
      lua_pushlstring(S, response.errorMessage.data(), response.errorMessage.size());
      callback->call(4);
    }
  });
}
void setMethod(HttpRequest* r, const std::string& method) { r->setMethod(method); }
void setBody(HttpRequest* r, const std::string& body) { r->setBody(body); }
void addHeader(HttpRequest* r, const std::string& line) { r->addHeader(line); }
// Seconds; 0 or less keeps the default limit (the http_timeout setting): every request has one.
void setTimeout(HttpRequest* r, int seconds) { r->setTimeout(seconds < 0 ? 0 : seconds); }
void setConnectTimeout(HttpRequest* r, int seconds) {
  r->setConnectTimeout(seconds < 0 ? 0 : seconds);
}

const Function kHttpRequest[] = {
    {"create", classFunction<HttpRequest, &create>},
    {"setScriptCallback", method<&setScriptCallback>},
    {"setMethod", method<&setMethod>},
    {"setBody", method<&setBody>},
    {"addHeader", method<&addHeader>},
    {"setTimeout", method<&setTimeout>},
    {"setConnectTimeout", method<&setConnectTimeout>},
    {"getUrl", method<&HttpRequest::getUrl>},
    {"getMethod", method<&HttpRequest::getMethod>},
    {"start", method<&HttpRequest::start>},
    {"cancel", method<&HttpRequest::cancel>},
    {"isRunning", method<&HttpRequest::isRunning>},
};

}  // namespace

void openHttpBindings(lua_State* L) {
  declareTypes(L, {"HttpRequest"});
  beginGlobals(L);
  defineClass<HttpRequest>(L, "HttpRequest", "Ref", kHttpRequest);
  endGlobals(L);
}

}  // namespace script
}  // namespace engine
