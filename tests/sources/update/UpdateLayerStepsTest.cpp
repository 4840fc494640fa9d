// UpdateLayerSteps: download directory, progress text, search order and the shared updater's
// set-up, plus the no-new-version and new-version chains through a local resource server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "GameSettings.h"
#include "UpdateLayerSteps.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/network/PackageUpdater.h"
#include "engine/scene/Director.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/support/http/TestPackage.h"

namespace {

using testsupport::TempDir;

// Works on strings alone, so the paths need not exist. Four entries go in front of the given list:
// res/ in the writable directory, that directory, then the same two for the download directory.
// The old list follows unchanged, so two entries become six and tmpdir/ stands there twice.
TEST(UpdateLayerSteps, SearchOrderOfTheDeviceExample) {
  const std::string writable = "/data/data/app/files/";
  const std::string download = UpdateLayerSteps::downloadDirectory(writable);
  EXPECT_EQ(download, "/data/data/app/files/tmpdir/");
  // On both ways into enter the updater has already put the download directory in front.
  const std::vector<std::string> before = {download, ""};
  EXPECT_EQ(
      UpdateLayerSteps::enterSearchPaths(before, writable, download),
      (std::vector<std::string>{"/data/data/app/files/res/", "/data/data/app/files/",
                                "/data/data/app/files/tmpdir/res/", "/data/data/app/files/tmpdir/",
                                "/data/data/app/files/tmpdir/", ""}));
}

// The text is cut to 19 characters, which leaves one of the twenty bytes for the terminator.
// Percentages up to 100 need at most 16.
TEST(UpdateLayerSteps, ProgressTextFitsTwentyBytes) {
  EXPECT_EQ(UpdateLayerSteps::progressText(0), "downloading 0%");
  EXPECT_EQ(UpdateLayerSteps::progressText(57), "downloading 57%");
  EXPECT_EQ(UpdateLayerSteps::progressText(100), "downloading 100%");
  // "downloading " takes 12 characters, so 7 of the 10 digits fit and the percent sign is lost as
  // well.
  EXPECT_EQ(UpdateLayerSteps::progressText(2147483647), "downloading 2147483");
  // The smallest int is written as a subtraction because 2147483648 does not fit an int. The minus
  // sign uses one of the seven places, leaving six digits.
  EXPECT_EQ(UpdateLayerSteps::progressText(-2147483647 - 1), "downloading -214748");
}

TEST(UpdateLayerSteps, CreateDownloadedDirMakesOneLevelAndIgnoresFailures) {
  TempDir dir;
  const std::string download = UpdateLayerSteps::downloadDirectory(dir.path());
  UpdateLayerSteps::createDownloadedDir(download);
  EXPECT_TRUE(std::filesystem::is_directory(download));
  // A marker file: if the second call emptied or remade the directory, it would be gone.
  testsupport::writeFile(download + "keep.txt", "kept");
  UpdateLayerSteps::createDownloadedDir(download);  // exists: left as it is
  EXPECT_EQ(testsupport::readFile(download + "keep.txt"), "kept");
  // One level only: a missing writable directory is not made.
  UpdateLayerSteps::createDownloadedDir(dir.path() + "missing/tmpdir/");
  EXPECT_FALSE(testsupport::pathExists(dir.path() + "missing"));
  // A file in the way: nothing happens, nothing is reported.
  testsupport::writeFile(dir.path() + "blocked/tmpdir", "a file");
  UpdateLayerSteps::createDownloadedDir(dir.path() + "blocked/tmpdir/");
  EXPECT_FALSE(std::filesystem::is_directory(dir.path() + "blocked/tmpdir"));
}

// The environment has to be set before reload(), and reload() has to run before createUpdater(),
// which takes its URLs from the settings.
TEST(UpdateLayerSteps, UpdaterIsConfiguredFromTheSettings) {
  ::setenv("GAME_RESOURCE_HOST", "res.example.org", 1);
  testsupport::SigningKey key;
  ::setenv("GAME_PACKAGE_PUBLIC_KEY", key.publicKeyHex().c_str(), 1);
  GameSettings::shared().reload("");
  // The caller owns the returned raw pointer. A null delegate is enough here because no update is
  // started and only getters are called.
  std::unique_ptr<engine::PackageUpdater> updater(
      UpdateLayerSteps::createUpdater("/w/tmpdir/", nullptr));
  EXPECT_EQ(updater->getPackageUrl(), "http://res.example.org:18020/fenx/android.zip");
  EXPECT_EQ(updater->getVersionFileUrl(), "http://res.example.org:18020/fenx/android.html");
  EXPECT_EQ(updater->getStoragePath(), "/w/tmpdir/");
  EXPECT_EQ(updater->getConnectionTimeout(), 8u);
  ::unsetenv("GAME_RESOURCE_HOST");
  ::unsetenv("GAME_PACKAGE_PUBLIC_KEY");
  // Reloading after the variables are unset keeps this host and key out of the tests that follow.
  GameSettings::shared().reload("");
}

// The update screen's chain without its drawing: the configured updater against a local
// resource server, and the search order that enter() sets afterwards.
class UpdateChainTest : public ::testing::Test, public engine::PackageUpdaterDelegate {
 protected:
  // If an ASSERT_ fails here, gtest skips the test body but still calls TearDown, which therefore
  // has to cope with an updater that was never created.
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    ::setenv("GAME_PACKAGE_PUBLIC_KEY", key_.publicKeyHex().c_str(), 1);
    GameSettings::shared().reload("");
    // The server's port is known only at run time, so it is put over the setting after the reload.
    GameSettings::shared().set("resource_port", std::to_string(server_.port()), "test");
    files()->setWritablePath(writable_.path());
    // One known entry to start from: the failure test expects exactly this list back, and
    // expectedOrder() ends with it.
    files()->setSearchPaths({""});
    download_ = UpdateLayerSteps::downloadDirectory(writable_.path());
    UpdateLayerSteps::createDownloadedDir(download_);
  }
  void TearDown() override {
    // The updater holds this fixture as its delegate, so it goes first, while the fixture is still
    // whole.
    updater_.reset();
    ::unsetenv("GAME_PACKAGE_PUBLIC_KEY");
    GameSettings::shared().set("resource_port", "18020", "test");
    GameSettings::shared().reload("");
    engine::AutoreleasePool::instance().clear();
  }
  static engine::FileUtils* files() { return engine::FileUtils::getInstance(); }

  // Kind 2 is an ordinary outcome that arrives through the error callback, so it goes on to
  // enter() as a success does. Other kinds leave the search paths alone. done_ is a plain bool
  // that run() polls, so callbacks have to come on the thread that runs the loop.
  void onError(int kind) override {
    texts_.push_back(kind == 2   ? UpdateLayerSteps::kNoNewVersion
                     : kind == 1 ? UpdateLayerSteps::kNetworkError
                                 : "");
    if (kind == 2) enter();
    done_ = true;
  }
  void onProgress(int percent) override {
    texts_.push_back(UpdateLayerSteps::progressText(percent));
  }
  void onSuccess() override {
    texts_.push_back(UpdateLayerSteps::kDownloadOk);
    enter();
    done_ = true;
  }
  // Starts from the engine's current list, so entries already there, such as the one from SetUp,
  // stay behind the new ones.
  void enter() {
    files()->setSearchPaths(
        UpdateLayerSteps::enterSearchPaths(files()->getSearchPaths(), writable_.path(), download_));
  }

  // Starts the update and turns the main loop until a callback sets done_. Hitting the 60 second
  // limit reports nothing itself; the checks on texts_ then fail. done_ is not reset, so a test
  // can call this once.
  void run() {
    updater_.reset(UpdateLayerSteps::createUpdater(download_, this));
    updater_->update();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done_ && std::chrono::steady_clock::now() < limit) {
      engine::Director::getInstance()->mainLoop(1.0f / 60);
      // Gives the processor to other threads between frames. The loop passes 1/60 s a frame
      // whatever the real time, so engine time can run ahead of the clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Writes what the updater fetches: the version text, the package and its manifest. The manifest
  // comes last because it is made from the finished zip. It uses key_, whose public half SetUp put
  // in the environment.
  void publish(const std::string& version) {
    testsupport::writeFile(root_.path() + "fenx/android.html", version);
    ASSERT_TRUE(testsupport::writeZip(
        root_.path() + "fenx/android.zip",
        {{"res/", ""}, {"res/ui.png", "from the package"}, {"scripts/main.lua", "-- new"}}));
    ASSERT_TRUE(key_.publishManifest(root_.path() + "fenx/android.zip", version, 1));
  }

  // The engine keeps each search path once, so the second download entry of the list that
  // enter() hands over collapses into the first; the order of lookups is the same.
  std::vector<std::string> expectedOrder() const {
    // With {download_, ""} as the current list, enterSearchPaths gives six entries, and dropping
    // the second download_ leaves these five.
    return {writable_.path() + "res/", writable_.path(), download_ + "res/", download_, ""};
  }

  // The order matters: server_ is built from root_.path(), so root_ has to come first. Destruction
  // runs backwards, so the server stops before its directory goes.
  TempDir writable_, root_;
  testsupport::TestHttpServer server_{root_.path()};
  testsupport::SigningKey key_;
  std::string download_;
  std::vector<std::string> texts_;
  bool done_ = false;
  std::unique_ptr<engine::PackageUpdater> updater_;
};

// The published version equals the stored one, so the package must not be requested at all.
TEST_F(UpdateChainTest, NoNewVersionGivesTheFullSearchOrder) {
  publish("3.1");
  engine::UserDefault::getInstance()->setStringForKey("current-version-code", "3.1");
  run();
  EXPECT_EQ(texts_, std::vector<std::string>{"no new version"});
  EXPECT_EQ(files()->getSearchPaths(), expectedOrder());
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 0u);
}

TEST_F(UpdateChainTest, NewVersionShowsProgressThenDownloadOkAndItsFilesWin) {
  publish("3.2");
  testsupport::writeFile(writable_.path() + "res/cached.png", "cached by the game");
  run();
  // Keeps size() - 2 below from wrapping around, since size_t is unsigned.
  ASSERT_GE(texts_.size(), 2u);
  EXPECT_EQ(texts_.back(), "download ok");
  EXPECT_EQ(texts_[texts_.size() - 2], "downloading 100%");
  EXPECT_EQ(files()->getSearchPaths(), expectedOrder());
  // Neither writable entry holds ui.png, so the third entry, the package's res/, answers.
  // scripts/main.lua lies outside res/ and is found through the fourth. cached.png is in the very
  // first entry, so the game's own cache comes before the package.
  EXPECT_EQ(files()->fullPathForFilename("ui.png"), download_ + "res/ui.png");
  EXPECT_EQ(files()->fullPathForFilename("scripts/main.lua"), download_ + "scripts/main.lua");
  EXPECT_EQ(files()->fullPathForFilename("cached.png"), writable_.path() + "res/cached.png");
}

TEST_F(UpdateChainTest, UnreachableServerShowsNetworkErrorAndLeavesSearchPaths) {
  publish("3.3");
  // Only the version file's connection is reset, so the chain ends at its first request, before
  // anything is downloaded.
  server_.setRules(R"({"/fenx/android.html": {"behaviour": "reset"}})");
  run();
  EXPECT_EQ(texts_, std::vector<std::string>{"network error"});
  EXPECT_EQ(files()->getSearchPaths(), std::vector<std::string>{""});
}

}  // namespace
