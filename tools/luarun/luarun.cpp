// luarun SCRIPT [--frames N] [--writable DIR] [--search DIR...]
//
// Runs a game script without the host: a headless GL view, the director at a fixed 1/60 s per
// frame, the script engine opened as the loading layer opens it (extension modules, extra
// bindings, the game's binding module, pktToluaStr). Runs SCRIPT, then N frames (default 60) so
// handlers, actions and network dispatchers get their turn. Exits 1 when the script or any
// handler raised an error, 2 on bad arguments or no GL.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/GLView.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaEngine.h"
#include "sources/CartonLayer.h"
#include "sources/GameScripting.h"

namespace {

constexpr float kFrameTime = 1.0f / 60;

struct Options {
  std::string script;
  int frames = 60;
  std::string writable;
  std::vector<std::string> search;
};

int usage() {
  std::fprintf(stderr, "usage: luarun SCRIPT [--frames N] [--writable DIR] [--search DIR...]\n");
  return 2;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--frames") {
      if (!value(text)) return false;
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      if (*end != '\0' || n < 0 || n > 10000000) return false;
      options.frames = static_cast<int>(n);
    } else if (arg == "--writable") {
      if (!value(options.writable)) return false;
    } else if (arg == "--search") {
      if (!value(text)) return false;
      options.search.push_back(text);
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (options.script.empty()) {
      options.script = arg;
    } else {
      return false;
    }
  }
  return !options.script.empty();
}

std::string withSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return usage();

  // Every script error goes through the log as "[LUA ERROR] ..."; count them on the way out.
  static std::atomic<int> scriptErrors{0};
  engine::setLogSink([](const std::string& line) {
    if (line.compare(0, 11, "[LUA ERROR]") == 0) ++scriptErrors;
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  });

  engine::FileUtils* files = engine::FileUtils::getInstance();
  if (!options.writable.empty()) files->setWritablePath(withSlash(options.writable));
  for (const std::string& dir : options.search) files->addSearchPath(withSlash(dir));

  std::unique_ptr<engine::GLView> view = engine::GLView::create();
  if (!view) {
    std::fprintf(stderr, "luarun: no GL context\n");
    return 2;
  }
  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(640, 1110);
  director->setDesignResolutionSize(640, 1110, engine::ResolutionPolicy::SHOW_ALL);
  director->setFrameRenderer(view.get());
  director->runWithScene(engine::Scene::create());
  director->mainLoop(0);

  engine::LuaEngine* script = engine::LuaEngine::defaultEngine();
  openGameScripting(script);
  // Like the main script: its folder and the folder above it join the module search path.
  std::string path = CartonLayer::withForwardSlashes(files->fullPathForFilename(options.script));
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  for (const std::string& dir : CartonLayer::moduleDirectories(path)) script->addSearchPath(dir);
  script->setGlobalString("__LUA_STARTUP_FILE__", path);
  int failed = script->runFile(path);
  for (int i = 0; i < options.frames && !director->isEnded(); ++i) director->mainLoop(kFrameTime);

  engine::Director::destroyInstance();
  engine::AutoreleasePool::instance().clear();
  view.reset();
  return failed != 0 || scriptErrors > 0 ? 1 : 0;
}
