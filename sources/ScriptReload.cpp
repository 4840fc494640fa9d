// Script reload: close the script state, reopen the game's bindings, run the main script again;
// and the folder watch that triggers it when a script file changes.
#include "ScriptReload.h"

#include "CartonLayer.h"
#include "GameScripting.h"
#include "engine/base/Log.h"
#include "engine/core/FolderWatch.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"
#include "engine/script/LuaEngine.h"

namespace {

constexpr float kWatchInterval = 0.5f;

std::string g_mainScript;
unsigned g_watchEntry = 0;
engine::FolderWatch g_watch;
bool g_watchOpenTried = false;  // a folder that cannot be watched is logged once, not each look

std::string scriptsFolder() {
  const size_t slash = g_mainScript.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : g_mainScript.substr(0, slash);
}

void checkScripts() {
  if (g_mainScript.empty()) return;  // the loading screen has not started the scripts yet
  if (!g_watch.isOpen()) {
    // Changes count from the first look on.
    if (!g_watchOpenTried) g_watch.open(scriptsFolder(), ".lua");
    g_watchOpenTried = true;
    return;
  }
  if (g_watch.changed()) {
    engine::log("ScriptReload: a script under %s changed", scriptsFolder().c_str());
    ScriptReload::reload();
  }
}

}  // namespace

void ScriptReload::setMainScript(const std::string& fullPath) { g_mainScript = fullPath; }
const std::string& ScriptReload::mainScript() { return g_mainScript; }

bool ScriptReload::reload() {
  if (g_mainScript.empty()) {
    engine::log("ScriptReload: the main script has not run yet; nothing to reload");
    return false;
  }
  engine::log("ScriptReload: reloading %s", g_mainScript.c_str());
  // While the old handlers can still hear it.
  engine::InputRouter::shared().cancelAllTouches();
  // The main script starts from one scene under it, as the loading layer left it.
  engine::Director::getInstance()->popToRootScene();
  engine::LuaEngine::destroyDefaultEngine();
  openGameScripting(engine::LuaEngine::defaultEngine());
  CartonLayer::runMainScript(g_mainScript);
  // The reload's own writes must not trigger another one.
  g_watch.changed();
  return true;
}

void ScriptReload::watch(bool on) {
  engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
  if (!on) {
    scheduler->unscheduleFunction(g_watchEntry);
    g_watchEntry = 0;
    g_watch.close();
    return;
  }
  if (g_watchEntry) return;
  g_watchOpenTried = false;
  g_watchEntry = scheduler->scheduleFunction([](float) { checkScripts(); }, kWatchInterval, false);
  engine::log("ScriptReload: watching the scripts folder for changes (F5 reloads too)");
}

bool ScriptReload::isWatching() { return g_watchEntry != 0; }
