// UpdateLayer: the update screen against a local resource server, drawn in a headless GL view:
// its nodes, its reports, the failure screen with its retry and wait, the search order and the
// hand-over to the platform scene.
#include <filesystem>

#include "UpdateLayerSteps.h"
#include "UpdateScreenTest.h"
#include "engine/jni/TouchDispatcher.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/InputRouter.h"
#include "engine/scene/Sprite.h"
#include "tests/support/http/TestHttpServer.h"

namespace {

using testsupport::TempDir;
using update_screen_test::sceneName;

// Frames a download (on the updater's worker) is given to end: a bound for a broken build only,
// since the transfer runs on wall-clock time and a loaded machine has frames to spare.
constexpr int kDownloadFrames = 60 * 60;

// Runs the real screen against a server of its own. A test publishes files, may set the installed
// version and server rules, then calls start() and runFrames(). The screen takes the server's port
// and the public key from the settings, so these have to be in place before start(). Once the
// platform scene is running, the layer is gone and its pointer must not be used.
class UpdateLayerTest : public update_screen_test::UpdateScreenTest {
 protected:
  // The base SetUp reloads the settings, so the port is set after it. The server itself is already
  // up, as it starts when the member is constructed.
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    UpdateScreenTest::SetUp();
    useResourcePort(server_.port());
  }

  // The 300000 byte entry makes the download long enough to be seen in progress. At its full size
  // it needs ten chunks of 32768 bytes, since nine hold only 294912. The manifest is made last,
  // from the finished zip.
  void publish(const std::string& version) {
    testsupport::writeFile(root_.path() + "fenx/android.html", version);
    ASSERT_TRUE(testsupport::writeZip(root_.path() + "fenx/android.zip",
                                      {{"res/", ""},
                                       {"res/new.txt", "from the package"},
                                       {"big.bin", testsupport::noise(300000)}}));
    ASSERT_TRUE(key_.publishManifest(root_.path() + "fenx/android.zip", version, 1));
  }

  // root_ is declared before server_, which serves its path, and so outlives it.
  TempDir root_;
  testsupport::TestHttpServer server_{root_.path()};
};

// start() builds the scene and hands it to the director without running a frame, so the checks see
// the screen as it was created.
TEST_F(UpdateLayerTest, ScreenNodesAndNoReportInsideTheCreation) {
  publish("1");
  installed("1");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->getDownloadDir(), writable_.path() + "tmpdir/");
  EXPECT_TRUE(std::filesystem::is_directory(writable_.path() + "tmpdir"));
  // The four screen nodes, then the failure message, its hint and the byte count (empty until
  // used).
  ASSERT_EQ(layer->getChildrenCount(), 7u);
  const auto& children = layer->getChildren();
  for (size_t i = 4; i < 7; ++i) {
    auto* label = dynamic_cast<engine::Label*>(children[i]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "");
  }
  // Sorted by z-order: the background first.
  auto* background = dynamic_cast<engine::Sprite*>(children[0]);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->getZOrder(), -5);
  // Half of the 640 by 1110 design size set by the base fixture, so the centre of the screen.
  EXPECT_EQ(background->getPosition(), engine::Point(320, 555));
  auto* progress = dynamic_cast<engine::Label*>(children[1]);
  // Must be the very same object: runFrames() reads its texts through getProgressLabel().
  ASSERT_EQ(progress, layer->getProgressLabel());
  EXPECT_EQ(progress->getString(), "");  // the "no new version" report comes in a frame
  EXPECT_EQ(progress->getPosition(), engine::Point(150, 50));
  EXPECT_EQ(progress->getFontName(), "Helvetica-Bold");
  EXPECT_EQ(progress->getFontSize(), 20);
  auto* loading = dynamic_cast<engine::Label*>(children[2]);
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->getString(), "加载中...");
  EXPECT_EQ(loading->getPosition(), engine::Point(600, 50));
  auto* animated = dynamic_cast<engine::Sprite*>(children[3]);
  ASSERT_NE(animated, nullptr);
  EXPECT_EQ(animated->getPosition(), engine::Point(320, 555));
  EXPECT_EQ(animated->numberOfRunningActions(), 1u);
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->hasSpriteFrame("mao10008.png"));
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->hasSpriteFrame("hud_bgborder.png"));
}

TEST_F(UpdateLayerTest, NoNewVersionEntersThePlatformScene) {
  publish("1.5");
  installed("1.5");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  // Thirty frames is an upper bound; runFrames() stops as soon as another scene is running.
  runFrames(30, layer);
  // Texts are read after each frame, so the exact list shows two things: the report is there by
  // the end of the first frame, and the screen stays for at least one frame with it before the
  // hand-over.
  EXPECT_EQ(texts_, (std::vector<std::string>{"no new version"}));
  expectHandedOver();
  EXPECT_EQ(server_.countRequests("/fenx/android.zip"), 0u);
}

TEST_F(UpdateLayerTest, NewVersionShowsProgressThenDownloadOkAndEnters) {
  publish("2");
  installed("1");
  // A text is recorded only if it is showing when a frame ends. Sending the package in delayed
  // chunks gives frames the chance to catch percentages between 0 and 100.
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "trickle", "chunk": 32768,
                                             "delay": 0.01}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  runFrames(kDownloadFrames, layer);
  // Each stage says what is going on; the percentages only grow. (The first frame may come
  // before the first report.)
  if (!texts_.empty() && texts_.front().empty()) texts_.erase(texts_.begin());
  // Fatal, so that size() - 4 below cannot wrap around.
  ASSERT_GE(texts_.size(), 5u);
  EXPECT_EQ(texts_[0], "checking for updates");
  EXPECT_EQ(texts_[1], "downloading 0%");
  EXPECT_EQ(texts_.back(), "download ok");
  EXPECT_EQ(texts_[texts_.size() - 2], "installing the update");
  EXPECT_EQ(texts_[texts_.size() - 3], "checking the update");
  EXPECT_EQ(texts_[texts_.size() - 4], "downloading 100%");
  // Covers what lies between "downloading 0%" at index 1 and "downloading 100%" at size() - 4.
  // With ten texts these are 2 to 5. Adding 4 to i avoids an unsigned subtraction, and rfind with
  // position 0 matches only at the start.
  for (size_t i = 2; i + 4 < texts_.size(); ++i) {
    EXPECT_EQ(texts_[i].rfind("downloading ", 0), 0u) << texts_[i];
  }
  expectHandedOver();
  EXPECT_EQ(testsupport::readFile(writable_.path() + "tmpdir/res/new.txt"), "from the package");
  // The lookup gives the bare name, so it succeeds only if the package's res/ is in the search
  // paths after the hand-over.
  EXPECT_EQ(engine::FileUtils::getInstance()->fullPathForFilename("new.txt"),
            writable_.path() + "tmpdir/res/new.txt");
  EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("current-version-code"), "2");
}

TEST_F(UpdateLayerTest, AFailureSaysWhatHappenedThenStartsWithTheInstalledVersion) {
  publish("3");
  // An HTTP error status and a broken connection both show "network error" as progress; the
  // message label tells them apart. Compare the reset in the next test.
  server_.setRules(R"({"/fenx/android.html": {"behaviour": "status", "status": 503}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  // 120 frames are two seconds of engine time, which is shorter than the wait, so the failure
  // screen is still up.
  runFrames(120, layer);
  EXPECT_EQ(texts_, (std::vector<std::string>{"network error"}));
  EXPECT_TRUE(layer->isShowingFailure());
  EXPECT_EQ(layer->getMessageLabel()->getString(), "The update server has a problem.");
  // Only the start is compared, because the seconds that follow count down.
  EXPECT_EQ(layer->getHintLabel()->getString().rfind("Tap to try again. The game starts in ", 0),
            0u);
  EXPECT_EQ(sceneName(engine::Director::getInstance()->getRunningScene()), "Update Scene");
  EXPECT_TRUE(logged("良心提示:"));
  EXPECT_TRUE(logged("网络不给力,洗洗更健康,\n天王盖地虎,小鸡炖蘑菇"));
  EXPECT_EQ(engine::FileUtils::getInstance()->getSearchPaths(), std::vector<std::string>{assets_});
  // Without a tap the game starts with what is installed once the wait is over.
  runFrames(60 * UpdateLayerSteps::kFailureWaitSeconds, layer);
  expectHandedOver();
  // The end of the wait enters the game without asking the server again.
  EXPECT_EQ(server_.countRequests("/fenx/android.html"), 1u);
}

TEST_F(UpdateLayerTest, ATapAfterAFailureRetriesAndTheRetryCanSucceed) {
  publish("5");
  // "times": 1 limits the reset to one request, so the retry gets the real version file.
  server_.setRules(R"({"/fenx/android.html": {"behaviour": "reset", "times": 1}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  runFrames(60, layer);
  ASSERT_TRUE(layer->isShowingFailure());
  EXPECT_EQ(layer->getMessageLabel()->getString(), "Cannot reach the update server.");
  // The retry starts when the finger goes down, not when it lifts. The listener is removed at
  // once, so the same failure cannot be answered twice.
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kBegan, 0, 300, 500);
  EXPECT_FALSE(layer->isShowingFailure());
  EXPECT_EQ(layer->getTouchListener(), nullptr);
  // The finger lifts after the listener has gone. This must not bring the failure back, and the
  // touch must not stay counted as held, which the last check of the test confirms.
  engine::TouchDispatcher::dispatch(engine::TouchDispatcher::Phase::kEnded, 0, 300, 500);
  EXPECT_EQ(layer->getMessageLabel()->getString(), "");
  runFrames(kDownloadFrames, layer);
  expectHandedOver();
  // texts_ still begins with the first attempt's "network error", so only the last entry is
  // checked.
  EXPECT_EQ(texts_.back(), "download ok");
  EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("current-version-code"), "5");
  EXPECT_EQ(engine::InputRouter::shared().heldTouchCount(), 0u);
}

TEST_F(UpdateLayerTest, ARefusedPackageSaysSoAndInstallsNothing) {
  publish("4");
  // The version file and manifest stay as published and only the package is altered, so the
  // refusal comes from checking the download.
  server_.setRules(R"({"/fenx/android.zip": {"behaviour": "corrupt"}})");
  UpdateLayer* layer = start();
  ASSERT_NE(layer, nullptr);
  // Stops on the failure screen. Without the condition the frames would run through the wait and
  // into the platform scene. runFrames() tests the condition only after seeing that the update
  // scene is still running, so the captured layer is alive.
  runFrames(kDownloadFrames, layer, [&] { return layer->isShowingFailure(); });
  ASSERT_FALSE(texts_.empty());
  EXPECT_EQ(texts_.back(), "update failed");
  EXPECT_EQ(layer->getMessageLabel()->getString(), "The update could not be verified.");
  EXPECT_EQ(sceneName(engine::Director::getInstance()->getRunningScene()), "Update Scene");
  // Refusal has to come before unpacking: no file of the package may reach the download directory,
  // and the stored version may not change.
  EXPECT_FALSE(testsupport::pathExists(writable_.path() + "tmpdir/res/new.txt"));
  EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("current-version-code"), "");
}

}  // namespace
