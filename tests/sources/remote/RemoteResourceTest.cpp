// CCRemoteSprite, CCRemotePlist and saveResToLocal against a local HTTP test server.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/network/HttpRequest.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "sources/CCRemotePlist.h"
#include "sources/CCRemoteSprite.h"
#include "sources/GameSettings.h"
#include "sources/saveResToLocal.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/support/render/RenderTestSupport.h"

namespace {

// A missing file reads as an empty string, so a comparison with real content fails instead of
// crashing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are in the file on return.
// The folder must already exist.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Returns 0 for a missing file, which cannot pass for the expected 0777.
unsigned mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void rmTree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  (void)std::system(command.c_str());
}

// Gives each test its own served folder, empty cache and running server. The cache is
// writable/res, and the server offers files under /res. Downloads move on while frames run, so a
// test creates its objects, calls idle or until, and then looks at files, flags and log lines. The
// settings, log sink and file paths are shared by the whole process, so SetUp points them at this
// test.
class RemoteResourceTest : public render_test::GLSceneTest {
 protected:
  void SetUp() override {
    render_test::GLSceneTest::SetUp();
    ::umask(0);  // the modes below are the ones the code sets, not the mask's
    base_ =
        render_test::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by an earlier run would count as cached and suppress the requests a test expects.
    rmTree(base_ + "/served");
    rmTree(base_ + "/writable");
    served_ = base_ + "/served";
    // The trailing slash matters: cached and several tests append names straight to writable_.
    writable_ = base_ + "/writable/";
    ::mkdir(served_.c_str(), 0755);
    ::mkdir((served_ + "/res").c_str(), 0755);
    ::mkdir(writable_.c_str(), 0700);
    engine::FileUtils::getInstance()->setWritablePath(writable_);
    engine::FileUtils::getInstance()->addSearchPath(writable_, true);
    server_ = std::make_unique<testsupport::TestHttpServer>(served_);
    ASSERT_TRUE(server_->running());
    // The sprites and plists take the server's port from this setting, so it must be set before
    // one is created.
    GameSettings::shared().set("resource_port", std::to_string(server_->port()), "test");
    previousSink_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });

    // The placeholder frame and a 24 x 16 picture the server can hand out.
    auto placeholder = render_test::makeImage(4, 4, [](int, int) {
      return render_test::Rgba{9, 9, 9, 255};
    });
    // The placeholder is 4 x 4 and the picture 24 x 16, so the content size tells which one a
    // sprite shows.
    engine::Texture2D* texture =
        engine::TextureCache::getInstance()->addImage(placeholder.get(), "ph");
    engine::SpriteFrameCache::getInstance()->addSpriteFrame(
        engine::SpriteFrame::create(texture, engine::Rect(0, 0, 4, 4)), "ph.png");
    auto picture = render_test::makeImage(24, 16, [](int x, int) {
      return x < 12 ? render_test::Rgba{255, 0, 0, 255} : render_test::Rgba{0, 0, 255, 255};
    });
    // Saved outside the served folder, so the server offers the picture only under names a test
    // passes to serve.
    const std::string png = base_ + "/picture.png";
    ASSERT_TRUE(picture->saveToPNG(png));
    png_ = readFile(png);
  }

  void TearDown() override {
    // Requests are shut down first, while the server and the log sink they may still use exist.
    // The sink captures this, so it must be replaced before the fixture goes away.
    engine::HttpRequest::shutdown();
    engine::setLogSink(previousSink_);
    if (HasFailure()) {
      for (const std::string& line : lines_) std::printf("log: %s\n", line.c_str());
    }
    // The setting outlives the fixture; without this, later code would keep the port of a stopped
    // server, or the 1 set by a test below.
    GameSettings::shared().set("resource_port", "18020", "test");
    server_.reset();
    render_test::GLSceneTest::TearDown();
  }

  void serve(const std::string& name, const std::string& bytes) {
    std::string path = served_ + "/res/" + name;
    // The search starts after served_ and the five characters of "/res/", so only folders within
    // the name are made: heroes/face/x.png creates heroes, then heroes/face. A folder that already
    // exists makes mkdir fail, which is harmless here.
    for (size_t slash = path.find('/', served_.size() + 5); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      ::mkdir(path.substr(0, slash).c_str(), 0755);
    writeFile(path, bytes);
  }

  // Runs frames until `done` holds (or ten seconds pass).
  bool until(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so one that already holds returns true without
    // running a frame.
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Tests read files and flags right after this, so they depend on a request staying pending until
  // its callback has run.
  bool idle() {
    return until([] { return engine::HttpRequest::pendingCount() == 0; });
  }
  // Compares whole lines, so any change to a message's wording breaks the tests that look for it.
  bool logged(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  std::string cached(const std::string& name) const { return writable_ + "res/" + name; }

  std::string base_, served_, writable_, png_;
  std::unique_ptr<testsupport::TestHttpServer> server_;
  std::vector<std::string> lines_;
  engine::LogSink previousSink_;
};

TEST_F(RemoteResourceTest, ACachedNameShowsAtOnceWithoutARequest) {
  ::mkdir((writable_ + "res").c_str(), 0777);
  writeFile(cached("here.png"), png_);
  CCRemoteSprite* sprite = CCRemoteSprite::create("here.png", "ph.png");
  ASSERT_NE(nullptr, sprite);
  runScene(sprite);
  EXPECT_EQ(0u, sprite->getChildrenCount());
  EXPECT_FLOAT_EQ(24, sprite->getContentSize().width);
  // A few frames give a wrongly started request the chance to reach the server's log.
  frames(5);
  EXPECT_TRUE(server_->requestLog().empty());
}

TEST_F(RemoteResourceTest, AMissingNameShowsThePlaceholderUntilTheImageArrivesAndIsCached) {
  serve("heroes/face/a b#1.png", png_);  // sub-folders, and characters a URL must encode
  CCRemoteSprite* sprite = CCRemoteSprite::create("heroes/face/a b#1.png", "ph.png");
  ASSERT_NE(nullptr, sprite);
  runScene(sprite);
  // The placeholder is the sprite's only child; it goes once the sprite has its own image.
  ASSERT_EQ(1u, sprite->getChildrenCount());
  ASSERT_TRUE(idle());
  EXPECT_TRUE(sprite->isFinished());
  EXPECT_EQ(0u, sprite->getChildrenCount());
  EXPECT_FLOAT_EQ(24, sprite->getContentSize().width);
  EXPECT_FLOAT_EQ(16, sprite->getContentSize().height);
  EXPECT_EQ(png_, readFile(cached("heroes/face/a b#1.png")));
  EXPECT_EQ(0777u, mode(cached("heroes/face/a b#1.png")));
  EXPECT_EQ(0777u, mode(writable_ + "res/heroes/face"));
  EXPECT_TRUE(exists(writable_ + "res/heroes"));
  auto requests = server_->waitForLog(1);  // logged once the answer is out: maybe not yet
  ASSERT_EQ(1u, requests.size());
  // The slashes stay, while the space becomes %20 and # becomes %23; a raw # would start a
  // fragment and cut the path short.
  EXPECT_EQ("/res/heroes/face/a%20b%231.png", requests[0].path);

  // The next sprite of that name is served from the device.
  CCRemoteSprite* again = CCRemoteSprite::create("heroes/face/a b#1.png", "ph.png");
  EXPECT_EQ(0u, again->getChildrenCount());
  EXPECT_FLOAT_EQ(24, again->getContentSize().width);
}

// A 200 answer with text and a 404 with HTML end alike: nothing is cached, the placeholder stays
// and isFinished is false. A request that gets no answer at all differs, as a later test shows.
TEST_F(RemoteResourceTest, ResponsesThatAreNotImages) {
  struct Case {
    const char* name;
    const char* rules;  // JSON rule for the path, or nullptr to serve the file
    const char* body;
  };
  const Case cases[] = {
      {"text.png", nullptr, "not an image"},
      {"missing.png", R"({"behaviour": "status", "status": 404, "body": "<html>gone</html>"})",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.body) serve(c.name, c.body);
    if (c.rules) server_->setRules(std::string("{\"/res/") + c.name + "\": " + c.rules + "}");
    // Otherwise the error line of the first case would satisfy the check in the second.
    lines_.clear();
    CCRemoteSprite* sprite = CCRemoteSprite::create(c.name, "ph.png");
    // idle runs frames, and the pool would release the sprite there before it is examined.
    sprite->retain();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(logged("加载图片错误"));
    EXPECT_EQ(1u, sprite->getChildrenCount()) << "the placeholder stays";
    EXPECT_FALSE(sprite->isFinished());
    EXPECT_FALSE(exists(cached(c.name)));
    sprite->release();
  }
}

// The 404 comes with a body and the 500 without one; neither may touch the good copy. Exactly one
// "save ok 1" shows that only sheet.plist was written.
TEST_F(RemoteResourceTest, PlistsDownloadAndReplaceTheCachedFileOnlyWithA2xxBody) {
  ::mkdir((writable_ + "res").c_str(), 0777);
  writeFile(cached("sheet.plist"), "old");
  writeFile(cached("gone.plist"), "<plist>good</plist>");
  writeFile(cached("broken.plist"), "<plist>good too</plist>");
  serve("sheet.plist", "<plist>new</plist>");
  server_->setRules(
      R"({"/res/gone.plist": {"behaviour": "status", "status": 404, "body": "<html>404</html>"},
          "/res/broken.plist": {"behaviour": "status", "status": 500}})");
  CCRemotePlist* plist = CCRemotePlist::create("sheet.plist");
  CCRemotePlist* gone = CCRemotePlist::create("gone.plist");
  CCRemotePlist* broken = CCRemotePlist::create("broken.plist");
  ASSERT_TRUE(idle());
  EXPECT_EQ("<plist>new</plist>", readFile(cached("sheet.plist")));
  EXPECT_EQ("<plist>good</plist>", readFile(cached("gone.plist"))) << "an error page replaced it";
  EXPECT_EQ("<plist>good too</plist>", readFile(cached("broken.plist")));
  EXPECT_TRUE(logged("CCRemotePlist: \"gone.plist\" answered HTTP 404; the cached copy is kept"));
  EXPECT_EQ(1, std::count(lines_.begin(), lines_.end(), "save ok 1"));
  delete plist;
  delete gone;
  delete broken;
}

// The cached file exists but holds an HTML page, so its presence alone must not stop the download.
// The fetched picture then overwrites it.
TEST_F(RemoteResourceTest, ACachedCopyThatDoesNotDecodeIsFetchedAgain) {
  ::mkdir((writable_ + "res").c_str(), 0777);
  writeFile(cached("spoilt.png"), "<html>404</html>");
  serve("spoilt.png", png_);
  CCRemoteSprite* sprite = CCRemoteSprite::create("spoilt.png", "ph.png");
  ASSERT_NE(nullptr, sprite);
  sprite->retain();
  ASSERT_TRUE(idle());
  EXPECT_TRUE(sprite->isFinished());
  EXPECT_FLOAT_EQ(24, sprite->getContentSize().width);
  EXPECT_EQ(png_, readFile(cached("spoilt.png")));
  sprite->release();
}

// Here isFinished becomes true although no image came, unlike after a 404, so the flag does not
// mean that the picture is showing.
TEST_F(RemoteResourceTest, AFailedRequestKeepsThePlaceholderAndSetsFinished) {
  GameSettings::shared().set("resource_port", "1", "test");  // nothing listens there
  CCRemoteSprite* sprite = CCRemoteSprite::create("x.png", "ph.png");
  sprite->retain();
  ASSERT_TRUE(idle());
  EXPECT_TRUE(logged("url读取错误"));
  EXPECT_TRUE(sprite->isFinished());
  EXPECT_EQ(1u, sprite->getChildrenCount());
  sprite->release();
}

// The 0.3 second delay keeps the request open while the first frame releases the sprite, which is
// not retained here.
TEST_F(RemoteResourceTest, ASpriteDestroyedMidDownloadLeavesTheDownloadToSave) {
  serve("slow.png", png_);
  server_->setRules(R"({"/res/slow.png": {"behaviour": "slow", "delay": 0.3}})");
  CCRemoteSprite* sprite = CCRemoteSprite::create("slow.png", "ph.png");
  ASSERT_NE(nullptr, sprite);
  frames(1);  // the pool lets the sprite go; its download goes on
  ASSERT_TRUE(idle());
  EXPECT_EQ(png_, readFile(cached("slow.png")));
}

// Requests for one name are not merged, so both answers save to the same path and the file must
// still come out whole.
TEST_F(RemoteResourceTest, TwoSpritesOfOneMissingNameMakeTwoRequestsAndOneFile) {
  serve("twice.png", png_);
  CCRemoteSprite* a = CCRemoteSprite::create("twice.png", "ph.png");
  CCRemoteSprite* b = CCRemoteSprite::create("twice.png", "ph.png");
  a->retain();
  b->retain();
  ASSERT_TRUE(idle());
  EXPECT_EQ(2u, server_->waitForLog(2).size());
  EXPECT_TRUE(a->isFinished() && b->isFinished());
  EXPECT_EQ(png_, readFile(cached("twice.png")));
  a->release();
  b->release();
}

// Unlike a sprite, a plist takes its request with it: the pending count is 0 right after the
// delete, before any frame runs.
TEST_F(RemoteResourceTest, ADestroyedPlistCancelsItsDownload) {
  serve("late.plist", "late");
  server_->setRules(R"({"/res/late.plist": {"behaviour": "slow", "delay": 0.5}})");
  delete CCRemotePlist::create("late.plist");
  EXPECT_EQ(0u, engine::HttpRequest::pendingCount());
  // A request of the same slow path started after it is answered no earlier than it would be.
  bool answered = false;
  engine::HttpRequest* probe = engine::HttpRequest::create(server_->url("/res/late.plist"));
  probe->setCallback([&](engine::HttpRequest*, const engine::HttpResponse&) { answered = true; });
  ASSERT_TRUE(probe->start());
  ASSERT_TRUE(until([&] { return answered; }));
  frames(3);
  EXPECT_FALSE(exists(cached("late.plist")));
}

TEST_F(RemoteResourceTest, NamesThatCouldLeaveTheCacheAreRefused) {
  // Besides paths that leave the cache, names of code: the cache is searched before the
  // signed package, so they would replace its scripts.
  const char* names[] = {"../escape.png",    "/etc/escape.png", "a\\b.png",        "a/../../b.png",
                         "a/./b.png",        "a//b.png",        "line\nbreak.png", "",
                         "scripts/main.lua", "x.lua",           "deep/y.LUAC",     "scripts/z.png"};
  // Each name goes through the three entry points. deep/y.LUAC shows that letter case does not
  // help a script extension, and scripts/z.png that the scripts folder is closed even to pictures.
  // A refused sprite is still created, with its placeholder.
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CCRemoteSprite* sprite = CCRemoteSprite::create(name, "ph.png");
    ASSERT_NE(nullptr, sprite);
    EXPECT_EQ(1u, sprite->getChildrenCount()) << "the placeholder, and no download";
    delete CCRemotePlist::create(name);
    saveResToLocal("x", 1, name);
  }
  EXPECT_EQ(0u, engine::HttpRequest::pendingCount());
  frames(2);
  EXPECT_TRUE(server_->requestLog().empty());
  // These are the places ../escape.png would reach: one level up from the writable folder, and one
  // level up from its res folder.
  EXPECT_FALSE(exists(base_ + "/escape.png"));
  EXPECT_FALSE(exists(writable_ + "escape.png"));
  EXPECT_FALSE(exists(cached("scripts")));
  EXPECT_FALSE(exists(cached("x.lua")));
  EXPECT_TRUE(logged("path 错误 跳过缓存"));
  // Refused names reach the log escaped, never raw.
  EXPECT_TRUE(
      logged("CCRemotePlist: refused resource name \"line\\x0abreak.png\" (it could reach "
             "outside the cache)"));
  EXPECT_TRUE(
      logged("saveResToLocal: refused resource name \"x.lua\" (a script name: downloads "
             "never become code)"));
}

TEST_F(RemoteResourceTest, SaveResToLocalWritesWholeFilesWithTheirModes) {
  saveResToLocal("abc", 3, "deep/er/still/file.bin");
  EXPECT_EQ("abc", readFile(cached("deep/er/still/file.bin")));
  EXPECT_EQ(0777u, mode(cached("deep/er/still/file.bin")));
  EXPECT_EQ(0777u, mode(writable_ + "res/deep/er/still"));
  EXPECT_TRUE(logged("save ok 1"));
  // The second text is shorter on purpose: writing over the old file without cutting it would
  // leave "xyc".
  saveResToLocal("xy", 2, "deep/er/still/file.bin");
  EXPECT_EQ("xy", readFile(cached("deep/er/still/file.bin")));
}

}  // namespace
