// Time from the renderer's native init to the start of "scripts/main.lua", with frames of a fixed
// 1/60 s run as fast as they go (the splash's 5 s and the loading screen's 1 s are frames, not
// waits), against a resource server on loopback that answers "no new version".
#include <benchmark/benchmark.h>
#include <jni.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../../tests/support/http/TestHttpServer.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/jni/HostView.h"
#include "engine/render/GLView.h"
#include "engine/scene/Director.h"

extern "C" void Java_org_engine_lib_EngineRenderer_nativeInit(JNIEnv*, jobject, jint, jint);

namespace {

using Clock = std::chrono::steady_clock;

void BM_NativeInitToMainScript(benchmark::State& state) {
  char pattern[] = "/tmp/bench-startup-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string work = pattern;
  testsupport::TestHttpServer server(work);
  if (!server.running()) {
    state.SkipWithError("resource server did not start");
    return;
  }
  server.setRules(R"({"/fenx/android.html": {"behaviour": "ok", "body": ""}})");
  setenv("GAME_RESOURCE_PORT", std::to_string(server.port()).c_str(), 1);
  setenv("GAME_SETTINGS_FILE", (work + "/none.settings").c_str(), 1);

  std::unique_ptr<engine::GLView> view = engine::GLView::create();
  if (!view) {
    state.SkipWithError("no GL view");
    return;
  }
  engine::HostView::shared().setRenderer(view.get());
  engine::FileUtils* files = engine::FileUtils::getInstance();
  files->setWritablePath(work + "/");
  files->setResourceRootPath(std::string(GAME_SOURCE_DIR) + "/tests/host/assets");

  bool started = false;
  Clock::time_point startedAt;
  auto previous = engine::setLogSink([&](const std::string& line) {
    if (!started && line.rfind("LOAD LUA FILE:", 0) == 0) {
      started = true;
      startedAt = Clock::now();
    }
  });
  long frames = 0;
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    Java_org_engine_lib_EngineRenderer_nativeInit(nullptr, nullptr, 640, 1110);
    engine::Director* director = engine::Director::getInstance();
    while (!started && frames < 2000) {
      director->mainLoop(1.0f / 60);
      ++frames;
    }
    const double ms = std::chrono::duration<double, std::milli>(startedAt - begin).count();
    state.SetIterationTime(ms / 1000.0);
    state.counters["ms_to_main_lua"] = ms;
  }
  engine::setLogSink(previous);
  std::filesystem::remove_all(work);
  state.counters["frames"] = static_cast<double>(frames);
  if (!started) state.SkipWithError("main.lua never started");
}

// One run per process: the start-up chain starts once per process, as on the device.
BENCHMARK(BM_NativeInitToMainScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
