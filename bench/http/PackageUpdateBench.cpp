// Time to check for a new version and apply a 20 MB package of 2000 files served locally, through
// PackageUpdater (version check, download, signature check, staged unpacking, swap), against the
// floor a user would script: `curl -o` then `unzip -o` of the same package.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/network/PackageUpdater.h"
#include "engine/scene/Director.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/support/http/TestPackage.h"

namespace {

constexpr int kFiles = 2000;
constexpr size_t kFileBytes = 10 * 1024;  // 2000 x 10 KiB of incompressible bytes: ~20 MB

// The served package, built once.
struct Fixture {
  // Members are destroyed in reverse order, so the server declared last goes first, while the
  // directory it serves still exists.
  testsupport::TempDir root, work;
  testsupport::SigningKey key;
  std::unique_ptr<testsupport::TestHttpServer> server;

  Fixture() {
    std::vector<testsupport::ZipEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
      // Spreads the files over 20 directories of 100 each: i = 45 becomes res/set5/file45.bin. The
      // second argument to noise differs for each file.
      entries.push_back({"res/set" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".bin",
                         testsupport::noise(kFileBytes, static_cast<unsigned>(i + 1))});
    }
    const std::string package = root.path() + "fenx/android.zip";
    std::filesystem::create_directories(root.path() + "fenx");
    testsupport::writeZip(package, entries);
    key.publishManifest(package, "bench-1", 1);
    // Holds the same version string as the manifest, while the benchmark empties the stored
    // version before each update.
    testsupport::writeFile(root.path() + "fenx/android.html", "bench-1");
    server = std::make_unique<testsupport::TestHttpServer>(root.path());
  }
};

// Built on the first call, by whichever benchmark runs first. Both call it ahead of their timed
// loop, so building the package is not measured.
Fixture& fixture() {
  static Fixture shared;  // destroyed at exit, which stops the server
  return shared;
}

// Turns the delegate's callbacks into one number to poll: -1 while the update runs, 100 on
// success, otherwise the error kind. The wait loop ends only on a value of 0 or more.
class Outcome : public engine::PackageUpdaterDelegate {
 public:
  void onError(int kind) override { result = kind; }
  void onProgress(int) override {}
  void onSuccess() override { result = 100; }
  int result = -1;
};

void BM_PackageUpdater(benchmark::State& state) {
  Fixture& f = fixture();
  engine::LogSink previous = engine::silenceLog();
  const std::string writable = f.work.path() + "updater/";
  const std::string storage = writable + "tmpdir/";
  engine::FileUtils::getInstance()->setWritablePath(writable);
  for (auto _ : state) {
    // Untimed reset: with the files, search paths and stored version cleared, each iteration
    // starts from the same state instead of finding the previous update in place.
    state.PauseTiming();
    std::filesystem::remove_all(writable);
    std::filesystem::create_directories(storage);
    engine::FileUtils::getInstance()->setSearchPaths({""});
    engine::UserDefault::getInstance()->setStringForKey(engine::PackageUpdater::kCurrentVersionKey,
                                                        "");
    engine::UserDefault::getInstance()->setStringForKey(engine::PackageUpdater::kCurrentReleaseKey,
                                                        "");
    state.ResumeTiming();

    // Declared before the updater so that it outlives it, since the updater is given a pointer to
    // it.
    Outcome outcome;
    engine::PackageUpdater updater(f.server->url("/fenx/android.zip"),
                                   f.server->url("/fenx/android.html"), storage);
    updater.setPublicKey(f.key.publicKey());
    updater.setDelegate(&outcome);
    updater.update();
    while (outcome.result < 0) {
      engine::Director::getInstance()->mainLoop(1.0f / 60);  // frames as fast as they go
    }
    if (outcome.result != 100) {
      state.SkipWithError("the update failed");
      break;
    }
  }
  // Counts unpacked content, 2000 x 10240 = 20,480,000 bytes per iteration, and not the size of
  // the zip. The other benchmark uses the same figure, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
  engine::setLogSink(previous);
}
BENCHMARK(BM_PackageUpdater)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlAndUnzip(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string dir = f.work.path() + "shell/";
  // The && chain stops at the first failing step and returns its non-zero status; -f makes curl
  // fail on an HTTP error instead of saving the error page.
  const std::string command = "curl -sf -o " + dir + "android.html " +
                              f.server->url("/fenx/android.html") + " && curl -sf -o " + dir +
                              "android.zip " + f.server->url("/fenx/android.zip") +
                              " && unzip -q -o " + dir + "android.zip -d " + dir + "out";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    // curl -o does not create missing directories, so this one must exist before the command runs.
    std::filesystem::create_directories(dir);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl or unzip failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileBytes);
}
// Real time matters here because the work happens in child processes, which this process's own CPU
// time would leave out.
BENCHMARK(BM_CurlAndUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
