// The update screen and the remote resource cache against Debian's nginx, started on loopback
// with a config of its own: a signed update is applied; every fault a server or the path to it
// can produce leaves the installed version in place with a message and recovers on the next
// start; an error answer never replaces a cached file.
#include <filesystem>

#include "CCRemotePlist.h"
#include "UpdateLayerSteps.h"
#include "UpdateScreenTest.h"
#include "engine/network/HttpRequest.h"
#include "tests/support/http/TestNginx.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

const char kVerifyMessage[] = "The update could not be verified.";
const char kServerMessage[] = "The update server has a problem.";

struct Fault {
  const char* site;     // the nginx server block that misbehaves
  const char* message;  // what the screen says
};

class NginxUpdateTest : public update_screen_test::UpdateScreenTest,
                        public ::testing::WithParamInterface<Fault> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(testsupport::TestNginx::available()) << "tools/setup installs nginx";
  }

  void SetUp() override {
    UpdateScreenTest::SetUp();
    // A stalled transfer is given 2 s here, so that the slow server's test is quick.
    GameSettings::shared().set("http_low_speed_limit", "1000", "test");
    GameSettings::shared().set("http_low_speed_time", "2", "test");
    const std::string www = work_.path() + "www/";
    publish(www + "v2/", "2", 2, "two", 1000);
    publish(www + "v3/", "3", 3, "three", 300000);
    // Broken copies of release 3: cut short, and with a signature that does not match.
    publish(www + "truncated/", "3", 3, "three", 300000);
    const std::string cut = www + "truncated/fenx/android.zip";
    writeFile(cut, readFile(cut).substr(0, 150000));
    publish(www + "badsig/", "3", 3, "three", 300000);
    std::string signature = readFile(www + "badsig/fenx/android.zip.manifest.sig");
    signature[7] ^= 1;
    writeFile(www + "badsig/fenx/android.zip.manifest.sig", signature);
    // An old release, validly signed, served again under its own version string.
    publish(www + "replay/", "1", 1, "one", 1000);
    writeFile(www + "v3/res/sheet.plist", "<plist>three</plist>");

    const std::string v3 = "root " + www + "v3;";
    nginx_ = std::make_unique<testsupport::TestNginx>(
        work_.path(), std::vector<testsupport::TestNginx::Site>{
                          {"v2", "root " + www + "v2;"},
                          {"good", v3},
                          {"missing", v3 + " location = /fenx/android.zip { return 404; }"},
                          {"broken", v3 + " location = /fenx/android.zip { return 500; }"
                                          " location /res/ { return 500; }"},
                          {"truncated", "root " + www + "truncated;"},
                          {"badsig", "root " + www + "badsig;"},
                          {"replay", "root " + www + "replay;"},
                          {"slow", v3 + " location = /fenx/android.zip { limit_rate 200; }"},
                          {"stopping", v3 + " location = /fenx/android.zip { limit_rate 40k; }"},
                      });
    ASSERT_TRUE(nginx_->running()) << nginx_->errorLog();
  }

  void TearDown() override {
    engine::HttpRequest::shutdown();
    nginx_.reset();
    UpdateScreenTest::TearDown();
  }

  // A release: the version file, the package (res/screen.txt = `screen`, plus `size` bytes of
  // noise) and its signed manifest, under `root`.
  void publish(const std::string& root, const std::string& version, unsigned long long release,
               const std::string& screen, size_t size) {
    std::filesystem::create_directories(root + "fenx");
    std::filesystem::create_directories(root + "res");
    writeFile(root + "fenx/android.html", version + "\n");  // as an editor saves it
    ASSERT_TRUE(testsupport::writeZip(
        root + "fenx/android.zip",
        {{"res/", ""}, {"res/screen.txt", screen}, {"noise.bin", testsupport::noise(size)}},
        /*stored=*/true));
    ASSERT_TRUE(key_.publishManifest(root + "fenx/android.zip", version, release));
  }

  // One start of the update screen against `site`, until it hands over to the game (or shows a
  // failure, when `untilFailure`). `during` runs each frame with the layer.
  UpdateLayer* startAgainst(const std::string& site, bool untilFailure,
                            const std::function<void(UpdateLayer*)>& during = nullptr) {
    useResourcePort(nginx_->port(site));
    UpdateLayer* layer = start();
    if (!layer) return nullptr;
    runFrames(60 * 60, layer, [&] {
      if (during) during(layer);
      return untilFailure && layer->isShowingFailure();
    });
    return layer;
  }

  std::string installedFile() const { return readFile(writable_.path() + "tmpdir/res/screen.txt"); }

  testsupport::TempDir work_;
  std::unique_ptr<testsupport::TestNginx> nginx_;
};

TEST_P(NginxUpdateTest, AFaultKeepsTheInstalledVersionSaysWhyAndTheNextStartRecovers) {
  const Fault& fault = GetParam();
  // A device with release 2 installed from nginx.
  startAgainst("v2", false);
  ASSERT_TRUE(handedOver());
  EXPECT_EQ(texts_.back(), "download ok");
  ASSERT_EQ(installedVersion(), "2");
  ASSERT_EQ(installedFile(), "two");

  // The faulty server: the screen says what happened and offers a retry...
  bool stopped = false;
  UpdateLayer* layer = startAgainst(fault.site, true, [&](UpdateLayer* screen) {
    // The server goes away once the package is on its way.
    if (std::string(fault.site) == "stopping" && !stopped &&
        screen->getPackageUpdater()->receivedBytes() > 0) {
      nginx_->stop();
      stopped = true;
    }
  });
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(layer->isShowingFailure()) << "no failure shown; texts: " << texts_.back();
  EXPECT_EQ(layer->getMessageLabel()->getString(), fault.message);
  EXPECT_EQ(layer->getHintLabel()->getString().rfind("Tap to try again.", 0), 0u);
  // ...and the installed version is intact, with no partial package left behind.
  EXPECT_EQ(installedVersion(), "2");
  EXPECT_EQ(installedFile(), "two");
  EXPECT_FALSE(testsupport::pathExists(writable_.path() + "tmpdir/" +
                                       engine::PackageUpdater::kTemporaryPackageName));
  // Without a tap the game starts with it.
  runFrames(60 * (UpdateLayerSteps::kFailureWaitSeconds + 1), layer);
  expectHandedOver();

  // The next start, the server mended, installs release 3.
  if (stopped) {
    ASSERT_TRUE(nginx_->start()) << nginx_->errorLog();
  }
  startAgainst("good", false);
  ASSERT_TRUE(handedOver());
  EXPECT_EQ(installedVersion(), "3");
  EXPECT_EQ(installedFile(), "three");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NginxUpdateTest,
    ::testing::Values(Fault{"missing", kServerMessage}, Fault{"broken", kServerMessage},
                      Fault{"truncated", kVerifyMessage}, Fault{"badsig", kVerifyMessage},
                      Fault{"replay", kVerifyMessage},
                      Fault{"slow", "The connection is too slow for the update."},
                      Fault{"stopping", "Cannot reach the update server."}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.site); });

// Shown by name in test listings instead of the bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.site; }

class NginxRemoteFileTest : public NginxUpdateTest {};

TEST_F(NginxRemoteFileTest, OnlyA2xxAnswerReplacesACachedFile) {
  std::filesystem::create_directories(writable_.path() + "res");
  for (const char* name : {"sheet.plist", "missing.plist"}) {
    writeFile(writable_.path() + "res/" + name, "<plist>cached</plist>");
  }
  struct Download {
    const char* site;
    const char* name;
    const char* expected;
  } downloads[] = {
      {"good", "missing.plist", "<plist>cached</plist>"},  // nginx's own 404 page
      {"broken", "sheet.plist", "<plist>cached</plist>"},  // a 500
      {"good", "sheet.plist", "<plist>three</plist>"},
  };
  for (const Download& d : downloads) {
    SCOPED_TRACE(std::string(d.site) + " " + d.name);
    useResourcePort(nginx_->port(d.site));
    std::unique_ptr<CCRemotePlist> plist(CCRemotePlist::create(d.name));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (plist->isRunning() && std::chrono::steady_clock::now() < limit) {
      engine::Director::getInstance()->mainLoop(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(readFile(writable_.path() + "res/" + d.name), d.expected);
  }
}

}  // namespace
