// Bindings of the core services: Scheduler script functions, NotificationCenter observers with
// script functions, FileUtils and UserDefault.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/core/FileUtils.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/Scheduler.h"
#include "engine/core/UserDefault.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"
#include "engine/script/ScriptCallback.h"

namespace engine {
namespace script {
namespace {

// Scheduler: f(dt) every `interval` seconds (0: every frame); the id unschedules it. The handler
// is removed with the entry; an entry whose script state was closed (scripts reloaded) removes
// itself at its next turn.
unsigned scheduleScriptFunc(Scheduler* s, lua_State* L, HandlerFunction f, float interval,
                            bool paused) {
  SharedScriptCallback callback = makeScriptCallback(L, f.id);
  auto entry = std::make_shared<unsigned>(0);
  *entry = s->scheduleFunction(
      [callback, entry, s](float dt) {
        lua_State* S = callback->state();
        if (!S) {
          s->unscheduleFunction(*entry);
          return;
        }
        lua_pushnumber(S, dt);
        callback->call(1);
      },
      interval, paused);
  return *entry;
}
void unscheduleScriptEntry(Scheduler* s, unsigned id) { s->unscheduleFunction(id); }

const Function kScheduler[] = {
    {"scheduleScriptFunc", method<&scheduleScriptFunc>},
    {"unscheduleScriptEntry", method<&unscheduleScriptEntry>},
    {"setTimeScale", method<&Scheduler::setTimeScale>},
    {"getTimeScale", method<&Scheduler::getTimeScale>},
};

// NotificationCenter: an observer registration needs a Ref owner that outlives it. A script
// passes any object (or nil) as its target; the owner is our own small object per
// (state, target, name), so a target that dies early leaves no dangling registration.
class ScriptObserverOwner : public Ref {};

using ObserverKey = std::tuple<lua_State*, uint32_t, std::string>;
std::map<ObserverKey, ScriptObserverOwner*>& observerOwners() {
  static auto* owners = new std::map<ObserverKey, ScriptObserverOwner*>();  // process lifetime
  return *owners;
}

void unregisterScriptObserver(NotificationCenter* c, lua_State* L, Ref* target,
                              const std::string& name) {
  auto& owners = observerOwners();
  auto it = owners.find(ObserverKey{L, target ? target->getObjectId() : 0, name});
  if (it == owners.end()) return;
  c->removeObserver(it->second, name);
  it->second->release();
  owners.erase(it);
}

// f(name, object) for every post of `name`; registering the same target and name again
// replaces the earlier function.
void registerScriptObserver(NotificationCenter* c, lua_State* L, Ref* target, HandlerFunction f,
                            const std::string& name) {
  unregisterScriptObserver(c, L, target, name);
  auto* owner = new ScriptObserverOwner();
  observerOwners()[ObserverKey{L, target ? target->getObjectId() : 0, name}] = owner;
  SharedScriptCallback callback = makeScriptCallback(L, f.id);
  c->addCallbackObserver(
      owner,
      [callback, name](Ref* object) {
        if (lua_State* S = callback->state()) {
          lua_pushlstring(S, name.data(), name.size());
          pushObject(S, object);
          callback->call(2);
        }
      },
      name);
}

NotificationCenter* notificationCenter() { return NotificationCenter::getInstance(); }
void post1(NotificationCenter* c, std::string_view name) { c->postNotification(name); }
void post2(NotificationCenter* c, std::string_view name, Ref* object) {
  c->postNotification(name, object);
}

const Function kNotificationCenter[] = {
    {"getInstance", classFunction<NotificationCenter, &notificationCenter>},
    {"registerScriptObserver", method<&registerScriptObserver>},
    {"unregisterScriptObserver", method<&unregisterScriptObserver>},
    {"postNotification", overloaded<Method<&post1>, Method<&post2>>},
};

// FileUtils
FileUtils* fileUtils() { return FileUtils::getInstance(); }
void addSearchPath1(FileUtils* f, const std::string& path) { f->addSearchPath(path); }
void addSearchPath2(FileUtils* f, const std::string& path, bool front) {
  f->addSearchPath(path, front);
}
bool isAbsolutePath(FileUtils*, const std::string& path) { return FileUtils::isAbsolutePath(path); }

const Function kFileUtils[] = {
    {"getInstance", classFunction<FileUtils, &fileUtils>},
    {"fullPathForFilename", method<&FileUtils::fullPathForFilename>},
    {"isFileExist", method<&FileUtils::isFileExist>},
    {"isAbsolutePath", method<&isAbsolutePath>},
    {"getStringFromFile", method<&FileUtils::getStringFromFile>},
    {"getWritablePath", method<&FileUtils::getWritablePath>},
    {"getSearchPaths", method<&FileUtils::getSearchPaths>},
    {"setSearchPaths", method<&FileUtils::setSearchPaths>},
    {"addSearchPath", overloaded<Method<&addSearchPath1>, Method<&addSearchPath2>>},
};

// UserDefault (keys by value: a nil key is the empty key, never a null pointer)
UserDefault* userDefault() { return UserDefault::getInstance(); }
std::string getString1(UserDefault* u, const std::string& key) {
  return u->getStringForKey(key.c_str());
}
std::string getString2(UserDefault* u, const std::string& key, const std::string& fallback) {
  return u->getStringForKey(key.c_str(), fallback);
}
int getInteger1(UserDefault* u, const std::string& key) { return u->getIntegerForKey(key.c_str()); }
int getInteger2(UserDefault* u, const std::string& key, int fallback) {
  return u->getIntegerForKey(key.c_str(), fallback);
}
void setString(UserDefault* u, const std::string& key, const std::string& value) {
  u->setStringForKey(key.c_str(), value);
}
void setInteger(UserDefault* u, const std::string& key, int value) {
  u->setIntegerForKey(key.c_str(), value);
}

const Function kUserDefault[] = {
    {"getInstance", classFunction<UserDefault, &userDefault>},
    {"getStringForKey", overloaded<Method<&getString1>, Method<&getString2>>},
    {"getIntegerForKey", overloaded<Method<&getInteger1>, Method<&getInteger2>>},
    {"setStringForKey", method<&setString>},
    {"setIntegerForKey", method<&setInteger>},
    {"flush", method<&UserDefault::flush>},
};

}  // namespace

void forgetScriptObservers(lua_State* L) {
  auto& owners = observerOwners();
  for (auto it = owners.begin(); it != owners.end();) {
    if (std::get<0>(it->first) != L) {
      ++it;
      continue;
    }
    // Through the live centre only: at process teardown there may be none.
    NotificationCenter::forgetTarget(it->second);
    it->second->release();
    it = owners.erase(it);
  }
}

void openCoreBindings(lua_State* L) {
  declareTypes(L, {"Scheduler", "NotificationCenter", "FileUtils", "UserDefault"});
  beginGlobals(L);
  defineClass<Scheduler>(L, "Scheduler", "Ref", kScheduler);
  defineClass<NotificationCenter>(L, "NotificationCenter", "", kNotificationCenter);
  defineClass<FileUtils>(L, "FileUtils", "", kFileUtils);
  defineClass<UserDefault>(L, "UserDefault", "", kUserDefault);
  endGlobals(L);
}

}  // namespace script
}  // namespace engine
