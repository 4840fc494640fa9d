// Script classes BasePlatform and AppUtils.
#include "bindings/BindingTypes.h"
#include "sources/AppUtils.h"
#include "sources/BasePlatform.h"

using engine::script::classFunction;
using engine::script::Function;
using engine::script::HandlerFunction;
using engine::script::method;

namespace bindings {
namespace {

// --- BasePlatform: every call goes through the bridge's virtual table -------------------------
void loginAndReg(BasePlatform* self, HandlerFunction handler) { self->loginAndReg(handler.id); }
// Each wrapper takes the object as its first argument and returns void, so whatever the bridge
// call may return is dropped and the script gets no result.
void gotoBbs(BasePlatform* self) { self->gotoBbs(); }
void getSession(BasePlatform* self) { self->getSession(); }
void initPlatform(BasePlatform* self) { self->initPlatform(); }
void getFriends(BasePlatform* self) { self->getFriends(); }
void showFloatBtn(BasePlatform* self, bool show) { self->showFloatBtn(show); }

// The strings are the names scripts call, so changing one breaks the scripts that use it.
const Function kBasePlatform[] = {
    {"loginAndReg", method<&loginAndReg>}, {"gotoBbs", method<&gotoBbs>},
    {"getSession", method<&getSession>},   {"initPlatform", method<&initPlatform>},
    {"getFriends", method<&getFriends>},   {"showFloatBtn", method<&showFloatBtn>},
};

// --- AppUtils ---------------------------------------------------------------------------------
BasePlatform* getPlatform() { return AppUtils::getPlatform(); }
// Whatever number type AppUtils returns reaches the script as a double.
double getVersion() { return AppUtils::getVersion(); }
void exitGame() { AppUtils::exitGame(); }
// Turns the numeric result into a script boolean: 0 becomes false and any other value, such as 1,
// becomes true.
bool unzipPkg(const char* destination, const char* packageFile) {
  return AppUtils::unzipPkg(destination, packageFile) != 0;
}

// These are class functions without a self argument, so scripts call them on AppUtils itself and
// need no object.
const Function kAppUtils[] = {
    {"getPlatform", classFunction<AppUtils, &getPlatform>},
    {"getVersion", classFunction<AppUtils, &getVersion>},
    {"exitGame", classFunction<AppUtils, &exitGame>},
    {"unzipPkg", classFunction<AppUtils, &unzipPkg>},
};

}  // namespace

// The table holds nothing that makes a BasePlatform; scripts get theirs from AppUtils'
// getPlatform.
void defineBasePlatform(lua_State* L) {
  engine::script::defineClass<BasePlatform>(L, "BasePlatform", "", kBasePlatform);
}
void defineAppUtils(lua_State* L) {
  engine::script::defineClass<AppUtils>(L, "AppUtils", "", kAppUtils);
}
}  // namespace bindings
