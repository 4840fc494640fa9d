// The global saveResToLocal and the script classes CCRemotePlist and CCRemoteSprite.
#include "bindings/BindingTypes.h"
#include "sources/CCRemotePlist.h"
#include "sources/CCRemoteSprite.h"
#include "sources/saveResToLocal.h"

using engine::script::classFunction;
using engine::script::Function;
using engine::script::TextValue;

namespace bindings {
namespace {

// --- saveResToLocal ---------------------------------------------------------------------------
void saveRes(SizedRaw data, int len, TextValue& name) {
  // A full userdata says how big it is: never write more than it holds.
  if (data.known && len > 0 && static_cast<size_t>(len) > data.length) {
    len = static_cast<int>(data.length);
  }
  saveResToLocal(data.address, len, name.value);
}

// --- remote resources -------------------------------------------------------------------------
// Not an engine object: a plain push.
CCRemotePlist* createPlist(TextValue& name) { return CCRemotePlist::create(name.value); }
// Tracked: the sprite is autoreleased and freed by the engine when nothing holds it.
CCRemoteSprite* createRemoteSprite(TextValue& name, TextValue& frameName) {
  return CCRemoteSprite::create(name.value, frameName.value);
}

const Function kRemotePlist[] = {{"create", classFunction<CCRemotePlist, &createPlist>}};
const Function kRemoteSprite[] = {{"create", classFunction<CCRemoteSprite, &createRemoteSprite>}};

}  // namespace

void defineSaveResToLocal(lua_State* L) {
  engine::script::defineGlobalFunction(L, "saveResToLocal",
                                       engine::script::globalFunction<&saveRes>);
}
void defineRemotePlist(lua_State* L) {
  engine::script::defineClass<CCRemotePlist>(L, "CCRemotePlist", "", kRemotePlist);
}
void defineRemoteSprite(lua_State* L) {
  engine::script::defineClass<CCRemoteSprite>(L, "CCRemoteSprite", "Sprite", kRemoteSprite);
}

}  // namespace bindings
