// Script reload: close the script state, reopen the game's bindings, run the main script again;
// and the folder watch that triggers it when a script file changes.
#include "ScriptReload.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <system_error>

#include "CartonLayer.h"
#include "GameScripting.h"
#include "engine/base/Log.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"
#include "engine/script/LuaEngine.h"

namespace {

constexpr float kWatchInterval = 0.5f;
// A scripts folder is small; a huge tree (a wrong folder) is not walked every half second.
constexpr size_t kWatchFileLimit = 4096;

std::string g_mainScript;
unsigned g_watchEntry = 0;
bool g_haveFingerprint = false;
size_t g_fingerprint = 0;

// One number that changes when any .lua file under `folder` changes, appears or goes.
size_t scriptsFingerprint(const std::string& folder) {
  namespace fs = std::filesystem;
  size_t hash = 0, files = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (++files > kWatchFileLimit) break;
    const fs::path& path = it->path();
    if (path.extension() != ".lua") continue;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) continue;
    const long long mtime =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    const size_t entry = std::hash<std::string>()(path.native()) ^
                         (std::hash<long long>()(mtime) * 31) ^
                         (std::hash<long long>()(static_cast<long long>(info.st_size)) * 1000003);
    hash += entry;  // order-free: the walk's order is the file system's
  }
  return hash;
}

std::string scriptsFolder() {
  const size_t slash = g_mainScript.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : g_mainScript.substr(0, slash);
}

void checkScripts() {
  if (g_mainScript.empty()) return;  // the loading screen has not started the scripts yet
  const size_t now = scriptsFingerprint(scriptsFolder());
  const bool changed = g_haveFingerprint && now != g_fingerprint;
  g_fingerprint = now;
  g_haveFingerprint = true;
  if (changed) {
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
  if (g_watchEntry) {
    g_fingerprint = scriptsFingerprint(scriptsFolder());
    g_haveFingerprint = true;
  }
  return true;
}

void ScriptReload::watch(bool on) {
  engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
  if (!on) {
    scheduler->unscheduleFunction(g_watchEntry);
    g_watchEntry = 0;
    return;
  }
  if (g_watchEntry) return;
  g_haveFingerprint = false;
  g_watchEntry = scheduler->scheduleFunction([](float) { checkScripts(); }, kWatchInterval, false);
  engine::log("ScriptReload: watching the scripts folder for changes (F5 reloads too)");
}

bool ScriptReload::isWatching() { return g_watchEntry != 0; }
