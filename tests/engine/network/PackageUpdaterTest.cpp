// PackageUpdater against a local resource server: version check, signed manifest, download with
// progress, staged unpacking, records, search paths, and what each failure leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "engine/base/AutoreleasePool.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/network/HttpTransfer.h"
#include "engine/network/PackageUpdater.h"
#include "engine/scene/Director.h"
#include "tests/support/http/ScopedHttpLimits.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/support/http/TestPackage.h"
#include "tests/support/net/RefusedPort.h"

namespace {

using engine::PackageUpdater;
using testsupport::pathExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::TestHttpServer;
using testsupport::writeFile;
using testsupport::writeZip;

// One delegate call as it arrived. The value is the error code or the percentage, and 0 for a
// success. Frame and thread are kept so that tests can check when and where reports are delivered.
struct Event {
  char kind;  // 'E' error, 'P' progress, 'S' success
  int value;
  unsigned long long frame;
  std::thread::id thread;
};

// Stores reports in order of arrival. Tests clear the events themselves before a second update,
// since nothing here resets them.
class Recorder : public engine::PackageUpdaterDelegate {
 public:
  // The event is stored before the hook runs, so a hook that starts another update finds this
  // error already recorded and the order of events stays right.
  void onError(int errorCode) override {
    add('E', errorCode);
    if (afterError) afterError();
  }
  void onProgress(int percent) override { add('P', percent); }
  void onSuccess() override { add('S', 0); }

  std::vector<Event> events;
  std::function<void()> afterError;  // runs inside each error report
  // Leaves out progress, whose number of reports depends on timing, so tests can count how often
  // an update ended.
  std::vector<Event> outcomes() const {
    std::vector<Event> result;
    for (const Event& event : events) {
      if (event.kind != 'P') result.push_back(event);
    }
    return result;
  }

 private:
  // The frame number is taken at the moment of delivery, which is what lets a test see two reports
  // falling into one frame.
  void add(char kind, int value) {
    events.push_back({kind, value, engine::Director::getInstance()->getTotalFrames(),
                      std::this_thread::get_id()});
  }
};

// Gives each test its own server, key, storage directory and recorder. An update works in the
// background while the test runs Director frames, and the frames deliver the reports to the
// recorder on the test's own thread.
class PackageUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    // FileUtils is shared by the whole process, so the writable path and search paths are set anew
    // here; otherwise a path left by an earlier test would upset the search path checks.
    engine::FileUtils::getInstance()->setWritablePath(writable_.path());
    engine::FileUtils::getInstance()->setSearchPaths({""});
    storage_ = writable_.path() + "tmpdir/";
    std::filesystem::create_directories(storage_);
  }
  void TearDown() override {
    // The updater goes first because destroying it joins its worker, which may still be using the
    // server and the storage directory.
    updater_.reset();
    engine::AutoreleasePool::instance().clear();
  }

  std::string packagePath() const { return root_.path() + "fenx/android.zip"; }

  // Publishes `version` as release `release` with a package of these entries, its manifest
  // signed with key_.
  void publish(const std::string& version, const std::vector<testsupport::ZipEntry>& entries,
               unsigned long long release = 1) {
    writeFile(root_.path() + "fenx/android.html", version);
    std::filesystem::create_directories(root_.path() + "fenx");
    // An ASSERT in a helper returns from the helper alone. The calling test goes on, but is
    // already marked as failed.
    ASSERT_TRUE(writeZip(packagePath(), entries));
    // This comes after the zip is written, since the manifest must match the finished package.
    ASSERT_TRUE(key_.publishManifest(packagePath(), version, release));
  }

  // Replaces any earlier updater while the storage directory and the saved records stay. A second
  // call within a test therefore acts like the next start of the game on the same device.
  PackageUpdater& makeUpdater(const std::string& publicKey) {
    updater_ = std::make_unique<PackageUpdater>(server_.url("/fenx/android.zip"),
                                                server_.url("/fenx/android.html"), storage_);
    updater_->setPublicKey(publicKey);
    updater_->setDelegate(&recorder_);
    return *updater_;
  }
  PackageUpdater& makeUpdater() { return makeUpdater(key_.publicKey()); }

  // Runs frames until `count` outcomes (errors or successes) have been reported, then a few more
  // so that any report after them would be seen too.
  void runUntilOutcome(size_t count = 1) {
    // The limit keeps a lost report from hanging the test. When it is reached the function just
    // returns, and the caller's check on the number of outcomes fails.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recorder_.outcomes().size() < count && std::chrono::steady_clock::now() < limit) {
      frame();
      // Frames here take almost no time, so the pause gives the worker and the server a chance to
      // get on.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 5; ++i) frame();
  }
  void frame() { engine::Director::getInstance()->mainLoop(1.0f / 60); }

  // Expects the recorder to be empty on entry: tests that update twice clear the events first, or
  // the check below would blame update() for old reports.
  void runUpdate() {
    updater_->update();
    EXPECT_TRUE(recorder_.events.empty()) << "a report was delivered inside update()";
    runUntilOutcome();
  }

  std::string record(const char* key) {
    return engine::UserDefault::getInstance()->getStringForKey(key, "<none>");
  }
  std::vector<std::string> searchPaths() const {
    return engine::FileUtils::getInstance()->getSearchPaths();
  }
  std::vector<Event> outcomes() const { return recorder_.outcomes(); }

  // The order of these members matters. The server's initializer reads root_.path(), so root_ must
  // come before it, and updater_ is last so that it is destroyed before the recorder it points to.
  TempDir writable_, root_;
  TestHttpServer server_{root_.path()};
  testsupport::SigningKey key_;
  std::string storage_;
  Recorder recorder_;
  std::unique_ptr<PackageUpdater> updater_;
};

// The served version equals the recorded one, so the version check ends the update. That end
// arrives through onError as NO_NEW_VERSION, yet the storage directory must still go ahead of the
// default path so the installed files are found.
TEST_F(PackageUpdaterTest, SameVersionReportsNoNewVersionAndPutsStorageFirst) {
  publish("1.0.7", {{"a.txt", "x"}});
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentVersionKey, "1.0.7");
  makeUpdater();
  EXPECT_EQ(updater_->getConnectionTimeout(), 8u);
  runUpdate();
  ASSERT_EQ(recorder_.events.size(), 1u);
  EXPECT_EQ(recorder_.events[0].kind, 'E');
  EXPECT_EQ(recorder_.events[0].value, PackageUpdater::NO_NEW_VERSION);
  EXPECT_EQ(searchPaths(), (std::vector<std::string>{storage_, ""}));
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 0u);
  EXPECT_FALSE(pathExists(storage_ + "a.txt"));
}

// Follows one whole update over an older installation and then a second start. It checks the order
// and timing of reports, the merged files, the records, the search paths and that no working files
// remain.
TEST_F(PackageUpdaterTest, NewVersionDownloadsVerifiesUnpacksAndRecords) {
  const std::string big = testsupport::noise(200000);
  publish(
      "2",
      {{"res/", ""}, {"res/a.txt", "new a"}, {"scripts/main.lua", "print(1)"}, {"big.bin", big}},
      3);
  // Sending about 200000 bytes in chunks of 16384 takes roughly 13 pieces with a pause between
  // them. That spreads the download over many frames, so several progress reports can be seen.
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "trickle", "chunk": 16384,
                                             "delay": 0.01}})");
  // One file is in the new package and must be replaced; the other is not in it and must survive
  // the swap of directories.
  writeFile(storage_ + "res/a.txt", "old a");
  writeFile(storage_ + "res/kept.txt", "kept from before");
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentVersionKey, "1");
  makeUpdater();
  runUpdate();

  const std::vector<Event>& events = recorder_.events;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, 'S');
  EXPECT_EQ(outcomes().size(), 1u);
  // Starting at -1 lets a first report of 0 percent pass the "greater than the last" check.
  int last = -1;
  // The bound i + 1 leaves out the last event, which is the success checked above; everything
  // before it must be progress.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].kind, 'P');
    EXPECT_GT(events[i].value, last);  // each a new whole percentage
    EXPECT_LE(events[i].value, 100);
    last = events[i].value;
  }
  EXPECT_EQ(last, 100);
  EXPECT_GT(events.size(), 3u);
  // Strictly rising frame numbers mean at most one report per frame, including the step from the
  // last percentage to the success.
  for (size_t i = 1; i < events.size(); ++i) {
    EXPECT_GT(events[i].frame, events[i - 1].frame) << "two reports in one frame";
  }
  for (const Event& event : events) EXPECT_EQ(event.thread, std::this_thread::get_id());

  EXPECT_EQ(readFile(storage_ + "res/a.txt"), "new a");
  EXPECT_EQ(readFile(storage_ + "res/kept.txt"), "kept from before");
  EXPECT_EQ(readFile(storage_ + "scripts/main.lua"), "print(1)");
  EXPECT_EQ(readFile(storage_ + "big.bin"), big);
  EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "2");
  // A device that had only a version recorded takes its first signed release.
  EXPECT_EQ(record(PackageUpdater::kCurrentReleaseKey), "3");
  EXPECT_EQ(record(PackageUpdater::kDownloadedVersionKey), "");
  EXPECT_EQ(PackageUpdater::getVersion(), "2");
  EXPECT_EQ(PackageUpdater::getRelease(), 3u);
  EXPECT_FALSE(pathExists(storage_ + PackageUpdater::kTemporaryPackageName));
  EXPECT_EQ(searchPaths(), (std::vector<std::string>{storage_, ""}));
  // No staging or backup tree is left next to the storage directory.
  EXPECT_FALSE(pathExists(writable_.path() + "tmpdir.staging"));
  EXPECT_FALSE(pathExists(writable_.path() + "tmpdir.old"));
  EXPECT_EQ(server_.countRequests("/fenx/android.zip.manifest.sig"), 1u);

  // The next start finds the version installed.
  recorder_.events.clear();
  makeUpdater();
  runUpdate();
  ASSERT_EQ(recorder_.events.size(), 1u);
  EXPECT_EQ(recorder_.events[0].value, PackageUpdater::NO_NEW_VERSION);
  // The count is still 1 from the first run, so the second start ended at the version check
  // without fetching the package again.
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 1u);
}

// Whether the version file can't be fetched or holds no usable version, the delegate sees the same
// NETWORK code; lastFailure() tells the causes apart. The update must stop there, before the
// manifest or the package is requested.
TEST_F(PackageUpdaterTest, VersionFileFailuresReportNetworkError) {
  publish("3", {{"a.txt", "x"}});
  using Failure = PackageUpdater::Failure;
  const struct {
    const char* rule;
    Failure failure;
  } cases[] = {
      {R"({"/fenx/android.html": {"behaviour": "status", "status": 500}})", Failure::kServerError},
      {R"({"/fenx/android.html": {"behaviour": "status", "status": 404}})", Failure::kServerError},
      {R"({"/fenx/android.html": {"behaviour": "reset"}})", Failure::kUnreachable},
      // A fresh device has no version recorded: an empty answer must not look like "no news".
      {R"({"/fenx/android.html": {"body": ""}})", Failure::kBadVersion},
      {R"({"/fenx/android.html": {"body": " \r\n"}})", Failure::kBadVersion},
      {R"({"/fenx/android.html": {"body": "2\u0000\u0001"}})", Failure::kBadVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    server_.setRules(c.rule);
    recorder_.events.clear();
    makeUpdater();
    runUpdate();
    ASSERT_EQ(recorder_.events.size(), 1u);
    EXPECT_EQ(recorder_.events[0].kind, 'E');
    EXPECT_EQ(recorder_.events[0].value, PackageUpdater::NETWORK);
    EXPECT_EQ(updater_->lastFailure(), c.failure);
  }
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 0u);
  EXPECT_EQ(server_.countRequests("/fenx/android.zip.manifest"), 0u);
  // No row may write a version, so after all of them the record is still missing, not merely
  // empty.
  EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "<none>");
  // A failed check leaves the search paths alone, unlike "no new version" and success, which put
  // the storage directory first.
  EXPECT_EQ(searchPaths(), std::vector<std::string>{""});
}

TEST_F(PackageUpdaterTest, TheVersionFilesTrailingNewlineIsNotPartOfTheVersion) {
  publish("4", {{"a.txt", "x"}});
  // Overwrites just the version file that publish() wrote. The record holds "4", so the update
  // counts as new unless the newline is stripped before comparing.
  writeFile(root_.path() + "fenx/android.html", "4\n");
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentVersionKey, "4");
  makeUpdater();
  runUpdate();
  ASSERT_EQ(recorder_.events.size(), 1u);
  EXPECT_EQ(recorder_.events[0].value, PackageUpdater::NO_NEW_VERSION);
}

TEST_F(PackageUpdaterTest, APackageLargerThanTheLimitIsRefusedAsANetworkError) {
  publish("2", {{"big.bin", testsupport::noise(200000)}});
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentVersionKey, "1");
  makeUpdater();
  // The limit must be set before update() starts. The package holds 200000 bytes of noise against
  // the 50000 allowed here.
  updater_->setMaxPackageBytes(50000);
  runUpdate();
  ASSERT_FALSE(recorder_.events.empty());
  EXPECT_EQ(recorder_.events.back().kind, 'E');
  EXPECT_EQ(recorder_.events.back().value, PackageUpdater::NETWORK);
  EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "1");
  EXPECT_FALSE(std::ifstream(storage_ + "big.bin").good());
}

// Nothing is published and no key is set, because the connection for the version file is already
// refused and the update ends there.
TEST_F(PackageUpdaterTest, UnreachableServerReportsNetworkError) {
  testsupport::RefusedPort refused;
  const std::string base = refused.url("");
  // Built by hand since makeUpdater() points at the running test server.
  updater_ = std::make_unique<PackageUpdater>(base + "/fenx/android.zip",
                                              base + "/fenx/android.html", storage_);
  updater_->setDelegate(&recorder_);
  runUpdate();
  ASSERT_EQ(recorder_.events.size(), 1u);
  EXPECT_EQ(recorder_.events[0].value, PackageUpdater::NETWORK);
}

// One way for a package to be refused after its version was accepted as new. Each row combines
// server rules, the key given to the updater and the version and release that are signed.
struct RefusedCase {
  const char* what;
  const char* rules;  // server rules while the package is fetched
  // With both flags false the updater gets the key that signed the manifest. If this one is set,
  // the other is not looked at.
  bool emptyKey;
  bool otherKey;
  const char* manifestVersion;  // the version the manifest is signed for
  unsigned long long release;   // the manifest's release (the device has release 4 installed)
  // The finer cause expected from lastFailure(); the delegate gets UNCOMPRESS for each row of the
  // table.
  PackageUpdater::Failure failure;
};

TEST_F(PackageUpdaterTest, RefusedPackagesUnpackNothingAndKeepTheOldVersion) {
  using Failure = PackageUpdater::Failure;
  const RefusedCase cases[] = {
      {"corrupt signature", R"({"/fenx/android.zip.manifest.sig": {"behaviour": "corrupt"}})",
       false, false, "5", 5, Failure::kNotSigned},
      {"missing manifest",
       R"({"/fenx/android.zip.manifest": {"behaviour": "status", "status": 404}})", false, false,
       "5", 5, Failure::kNotSigned},
      {"missing signature",
       R"({"/fenx/android.zip.manifest.sig": {"behaviour": "status", "status": 404}})", false,
       false, "5", 5, Failure::kNotSigned},
      {"short signature", R"({"/fenx/android.zip.manifest.sig": {"body": "0123456789"}})", false,
       false, "5", 5, Failure::kNotSigned},
      {"tampered package", R"({"/fenx/android.zip": {"behaviour": "corrupt"}})", false, false, "5",
       5, Failure::kMismatch},
      {"no key configured", "{}", true, false, "5", 5, Failure::kNotSigned},
      {"signed by another key", "{}", false, true, "5", 5, Failure::kNotSigned},
      // A validly signed old release served under a new version string cannot roll back.
      {"old release under a new version", "{}", false, false, "5", 3, Failure::kOldRelease},
      {"the installed release again", "{}", false, false, "5", 4, Failure::kOldRelease},
      {"manifest of another version", "{}", false, false, "4.9", 5, Failure::kMismatch},
  };
  // The installed state is set up once, before the loop. Every refusal must leave it untouched, so
  // each row starts from the same device and also proves that the row before changed nothing.
  writeFile(storage_ + "res/a.txt", "old a");
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentVersionKey, "4");
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentReleaseKey, "4");
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // This signs release 1, which a device on release 4 would refuse as old. The next call
    // therefore signs the manifest again with the row's own version and release. Rows with release
    // 5 get past the release check and fail for the reason they name, while 3 and 4 are refused by
    // it.
    publish("5", {{"res/a.txt", "evil a"}, {"scripts/main.lua", "os.execute('x')"}});
    ASSERT_TRUE(key_.publishManifest(packagePath(), c.manifestVersion, c.release));
    server_.setRules(c.rules);
    recorder_.events.clear();
    testsupport::SigningKey other;
    // An empty key means that no signature can be accepted: the updater refuses the package
    // instead of skipping the check.
    makeUpdater(c.emptyKey ? std::string() : c.otherKey ? other.publicKey() : key_.publicKey());
    runUpdate();
    std::vector<Event> done = outcomes();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, 'E');
    EXPECT_EQ(done[0].value, PackageUpdater::UNCOMPRESS);
    EXPECT_EQ(updater_->lastFailure(), c.failure);
    EXPECT_EQ(readFile(storage_ + "res/a.txt"), "old a");
    EXPECT_FALSE(pathExists(storage_ + "scripts"));
    EXPECT_FALSE(pathExists(storage_ + PackageUpdater::kTemporaryPackageName));
    EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "4");
    EXPECT_EQ(record(PackageUpdater::kCurrentReleaseKey), "4");
    // The downloaded version may be missing or cleared here, but it must not name the refused
    // version, or the next start could look for a package to reuse.
    EXPECT_NE(record(PackageUpdater::kDownloadedVersionKey), "5");
    EXPECT_EQ(searchPaths(), std::vector<std::string>{""});
  }
}

// Each rule applies once ("times": 1). The first start meets the failure and the second, under the
// same rules, gets the whole package, so a failed download must leave nothing that stops the next
// one.
TEST_F(PackageUpdaterTest, InterruptedDownloadIsRetriedOnTheNextStart) {
  const std::string payload = testsupport::noise(100000, 6);
  publish("6", {{"payload.bin", payload}});
  const char* rules[] = {
      R"({"/fenx/android.zip": {"behaviour": "truncate", "times": 1}})",
      R"({"/fenx/android.zip": {"behaviour": "reset", "times": 1}})",
      R"({"/fenx/android.zip": {"behaviour": "status", "status": 404, "times": 1}})",
      R"({"/fenx/android.zip": {"behaviour": "status", "status": 500, "times": 1}})",
  };
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    server_.setRules(rule);
    recorder_.events.clear();
    makeUpdater();
    runUpdate();
    std::vector<Event> done = outcomes();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].value, PackageUpdater::NETWORK);
    EXPECT_FALSE(pathExists(storage_ + "payload.bin"));
    // A partial file left under the temporary name could be mistaken for a finished download.
    EXPECT_FALSE(pathExists(storage_ + PackageUpdater::kTemporaryPackageName)) << "partial file";
    EXPECT_NE(record(PackageUpdater::kCurrentVersionKey), "6");

    recorder_.events.clear();
    makeUpdater();
    runUpdate();
    done = outcomes();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].kind, 'S');
    EXPECT_EQ(readFile(storage_ + "payload.bin"), payload);
    EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "6");
    // Start over for the next behaviour.
    engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentVersionKey, "");
    // The release has to be cleared along with the version. Each round installs release 1, and
    // with that still recorded the next round would be refused as an old release.
    engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentReleaseKey, "");
    // Otherwise the check that a failed download unpacks nothing would find the file from this
    // round.
    std::filesystem::remove(storage_ + "payload.bin");
  }
}

// Reuse needs both the record of the downloaded version and a file that matches the signed
// manifest. The first half has both and downloads nothing; in the second half the bytes don't
// match, so the record alone is not enough.
TEST_F(PackageUpdaterTest, ADownloadedPackageIsNotFetchedAgainWhileItMatches) {
  // A run that stopped after the download left the package and its record behind.
  publish("7", {{"b.txt", "bee"}});
  // The copy has the same bytes as the published package, so the manifest's size and digest fit
  // it.
  std::filesystem::copy_file(packagePath(), storage_ + PackageUpdater::kTemporaryPackageName);
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kDownloadedVersionKey, "7");
  makeUpdater();
  runUpdate();
  ASSERT_EQ(recorder_.events.size(), 1u);  // no progress: nothing was downloaded
  EXPECT_EQ(recorder_.events.back().kind, 'S');
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 0u);
  EXPECT_EQ(readFile(storage_ + "b.txt"), "bee");
  EXPECT_EQ(record(PackageUpdater::kDownloadedVersionKey), "");

  // One that does not match the manifest any more is fetched again.
  publish("8", {{"c.txt", "sea"}}, 2);
  // The record below names version 8, so the file's contents are the one thing that can reveal it
  // as unusable.
  writeFile(storage_ + PackageUpdater::kTemporaryPackageName, "stale bytes");
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kDownloadedVersionKey, "8");
  recorder_.events.clear();
  makeUpdater();
  runUpdate();
  // Counts outcomes, not events as above, because this run really downloads and may report
  // progress.
  ASSERT_EQ(outcomes().size(), 1u);
  EXPECT_EQ(outcomes()[0].kind, 'S');
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 1u);
  EXPECT_EQ(readFile(storage_ + "c.txt"), "sea");
}

// The server sends 50 bytes every 0.2 seconds, about 250 a second and far under the limit of 2000.
// Without the limit the 100000 bytes would need some 400 seconds, longer than runUntilOutcome()
// waits.
TEST_F(PackageUpdaterTest, ADribblingPackageDownloadEndsAtTheLowSpeedLimit) {
  testsupport::ScopedLowSpeedLimit limit(2000, 1);
  publish("9", {{"slow.bin", testsupport::noise(100000, 9)}});
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "trickle", "chunk": 50, "delay": 0.2}})");
  makeUpdater();
  runUpdate();
  ASSERT_EQ(outcomes().size(), 1u);
  EXPECT_EQ(outcomes()[0].value, PackageUpdater::NETWORK);
  EXPECT_EQ(updater_->lastFailure(), PackageUpdater::Failure::kTooSlow);
  EXPECT_FALSE(pathExists(storage_ + PackageUpdater::kTemporaryPackageName));
  EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "<none>");
}

TEST_F(PackageUpdaterTest, MissingStorageDirectoryReportsCreateFile) {
  publish("8", {{"c.txt", "sea"}});
  // SetUp() created the directory. With it gone, the updater must report that it can't create its
  // file, not make the directory itself.
  std::filesystem::remove_all(storage_);
  makeUpdater();
  runUpdate();
  ASSERT_EQ(outcomes().size(), 1u);
  EXPECT_EQ(outcomes()[0].value, PackageUpdater::CREATE_FILE);
  EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "<none>");
}

// The manifest and digest fit the file, so the checks before unpacking all pass and the archive
// reader is the first to fail. The old files must stay, and both the package and the staging
// directory must be gone.
TEST_F(PackageUpdaterTest, SignedButBrokenArchiveReportsUncompress) {
  writeFile(root_.path() + "fenx/android.html", "9");
  // Written by hand because publish() would make a real zip. The manifest is signed afterwards so
  // that it describes these bytes.
  writeFile(packagePath(), "signed, but not a zip archive");
  ASSERT_TRUE(key_.publishManifest(packagePath(), "9", 1));
  writeFile(storage_ + "old.txt", "old");
  makeUpdater();
  runUpdate();
  ASSERT_EQ(outcomes().size(), 1u);
  EXPECT_EQ(outcomes()[0].value, PackageUpdater::UNCOMPRESS);
  EXPECT_EQ(readFile(storage_ + "old.txt"), "old");
  EXPECT_FALSE(pathExists(storage_ + PackageUpdater::kTemporaryPackageName));
  EXPECT_FALSE(pathExists(writable_.path() + "tmpdir.staging"));
}

// An entry that climbs out of the directory is left out without failing the update: the good entry
// beside it is still installed.
TEST_F(PackageUpdaterTest, HostileEntryNamesStayInsideTheStorageDirectory) {
  publish("10", {{"../escaped.txt", "evil"}, {"ok.txt", "fine"}});
  makeUpdater();
  runUpdate();
  ASSERT_EQ(outcomes().size(), 1u);
  EXPECT_EQ(outcomes()[0].kind, 'S');
  EXPECT_EQ(readFile(storage_ + "ok.txt"), "fine");
  // From "tmpdir/" as well as from "tmpdir.staging/", the path "../escaped.txt" leads to this
  // place, so one check covers unpacking into either.
  EXPECT_FALSE(pathExists(writable_.path() + "escaped.txt"));
}

TEST_F(PackageUpdaterTest, InterruptedSwapIsUndoneBeforeTheNextCheck) {
  // A crash between the two renames of a swap leaves the previous tree under "tmpdir.old".
  std::filesystem::remove_all(storage_);
  writeFile(writable_.path() + "tmpdir.old/res/a.txt", "previous");
  writeFile(writable_.path() + "tmpdir.staging/res/a.txt", "half");
  publish("11", {{"res/a.txt", "eleven"}});
  // Recording the served version as installed means this run downloads nothing. The "previous"
  // text found afterwards can then come from nowhere but the restored old directory.
  engine::UserDefault::getInstance()->setStringForKey(PackageUpdater::kCurrentVersionKey, "11");
  makeUpdater();
  runUpdate();
  ASSERT_EQ(outcomes().size(), 1u);
  EXPECT_EQ(outcomes()[0].value, PackageUpdater::NO_NEW_VERSION);
  EXPECT_EQ(readFile(storage_ + "res/a.txt"), "previous");
  EXPECT_FALSE(pathExists(writable_.path() + "tmpdir.old"));
  // The half-made staging tree is dropped, not finished, since nothing tells how much of it was
  // written.
  EXPECT_FALSE(pathExists(writable_.path() + "tmpdir.staging"));
}

TEST_F(PackageUpdaterTest, DestroyingTheUpdaterMidDownloadStopsTheWorker) {
  publish("12", {{"slow.bin", testsupport::noise(400000)}});
  // Roughly 98 chunks with 0.05 seconds between them take about 5 seconds. The 20 frames below
  // last about 0.2 seconds, so the download is still under way when the updater is destroyed.
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "trickle", "chunk": 4096,
                                             "delay": 0.05}})");
  makeUpdater();
  updater_->update();
  for (int i = 0; i < 20; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  updater_.reset();  // joins the worker, which gives up at once
  // A report still queued for a later frame would be delivered now, after its updater is gone;
  // these frames would bring it to light.
  for (int i = 0; i < 5; ++i) frame();
  // Progress may have arrived before the updater was destroyed, so just errors and successes are
  // ruled out.
  EXPECT_TRUE(outcomes().empty());
  EXPECT_FALSE(pathExists(storage_ + "slow.bin"));
  EXPECT_NE(record(PackageUpdater::kCurrentVersionKey), "12");
}

// The second call comes before any frame has run, while the first update is still going. One
// outcome and one request for the version file show that it was dropped, neither queued nor run
// beside the first.
TEST_F(PackageUpdaterTest, UpdateIsIgnoredWhileADownloadRuns) {
  publish("13", {{"d.txt", testsupport::noise(50000, 13)}});
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "slow", "delay": 0.5}})");
  makeUpdater();
  updater_->update();
  updater_->update();
  runUntilOutcome();
  ASSERT_EQ(outcomes().size(), 1u);
  EXPECT_EQ(outcomes()[0].kind, 'S');
  EXPECT_EQ(server_.countRequests("/fenx/android.html"), 1u);
}

// A failure report ends the download: an update started from inside it (a retry the player
// asked for at once) runs instead of being taken for one that is still going.
TEST_F(PackageUpdaterTest, AnUpdateStartedFromTheFailureReportRuns) {
  publish("14", {{"e.txt", "again"}});
  // A 500 for the manifest is reported as NETWORK, whereas the 404 in the table of refused
  // packages counts as not signed. It happens once, so the retry finds the manifest.
  server_.setRules(R"({"/fenx/android.zip.manifest": {"behaviour": "status", "status": 500,
                                                      "times": 1}})");
  makeUpdater();
  bool retried = false;
  // The flag limits this to one retry; if the second update failed too, the hook would otherwise
  // start updates without end.
  recorder_.afterError = [&] {
    if (!retried) updater_->update();
    retried = true;
  };
  updater_->update();
  // Waits for two outcomes, the failure and the end of the retry. If the nested update() were
  // ignored, the second would never come and the count below would fail after the time limit.
  runUntilOutcome(2);
  ASSERT_EQ(outcomes().size(), 2u);
  EXPECT_EQ(outcomes()[0].kind, 'E');
  EXPECT_EQ(outcomes()[0].value, PackageUpdater::NETWORK);
  EXPECT_EQ(outcomes()[1].kind, 'S');
  EXPECT_EQ(readFile(storage_ + "e.txt"), "again");
  EXPECT_EQ(record(PackageUpdater::kCurrentVersionKey), "14");
}

}  // namespace
