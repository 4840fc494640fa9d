// Runs the Java host in a real JVM over libgame.so, headless with dt = 1/60, against a local
// resource server answering "no new version", and checks the whole start-up chain from its
// output, the main script's report and the screenshots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/http/TestHttpServer.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/render/Image.h"

extern char** environ;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Runs argv with extra environment entries; stdout and stderr go to `outPath`. Returns the exit
// status (-1 when it could not start or did not exit normally).
int run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
        const std::string& outPath) {
  // The extra entries replace inherited ones of the same name (getenv finds the first).
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& extra : extraEnv) replaced = replaced || nameOf(extra) == nameOf(*e);
    if (!replaced) envStrings.emplace_back(*e);
  }
  for (const auto& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> envp, argv;
  for (auto& e : envStrings) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::vector<std::string> argsCopy = args;
  for (auto& a : argsCopy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Distinct colours among a grid of samples: 1 means the picture is one flat colour.
int distinctColours(const std::string& png) {
  engine::Image* image = engine::Image::create();  // autoreleased
  int distinct = 0;
  if (image && image->initWithImageFile(png)) {
    std::vector<uint32_t> seen;
    for (int y = 0; y < image->getHeight(); y += 7) {
      for (int x = 0; x < image->getWidth(); x += 7) {
        uint32_t p = image->pixelAt(x, y);
        bool known = false;
        for (uint32_t s : seen) known = known || s == p;
        if (!known) seen.push_back(p);
      }
    }
    distinct = static_cast<int>(seen.size());
  }
  engine::AutoreleasePool::instance().clear();
  return distinct;
}

struct SceneStart {
  long frame;
  std::string name;
};

// One run of the host: a private work directory, a resource server answering "no new version",
// the login settings of the stand-in SDK.
class HostStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/host-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
    writable_ = work_ + "/data/zentor";  // the host creates it
    shots_ = work_ + "/shots";
    report_ = work_ + "/report.txt";
    std::ofstream(work_ + "/host.properties")
        << "login.userId=u1001\nlogin.userName=\\u5f20\\u4e09\nlogin.nickName=Zhang San\n"
           "login.token=tk-6f1d9c\nversion=42\n";
    mkdir((work_ + "/www").c_str(), 0700);
    server_ = std::make_unique<testsupport::TestHttpServer>(work_ + "/www");
    ASSERT_TRUE(server_->running());
    // The device has version 7 installed and the server announces it: no new version.
    std::filesystem::create_directories(work_ + "/data");
    mkdir(writable_.c_str(), 0700);
    std::ofstream(writable_ + "/UserDefault.txt")
        << "# engine settings 1\ncurrent-version-code=7\n";
    server_->setRules(R"({"/fenx/android.html": {"behaviour": "ok", "body": "7"}})");
  }
  void TearDown() override {
    server_.reset();
    // The run's files stay for a look when the test fails (or HOST_TEST_KEEP is set).
    if (!HasFailure() && !std::getenv("HOST_TEST_KEEP")) std::filesystem::remove_all(work_);
  }

  // Runs the host headless in fixed-dt mode with `extraArgs`; returns its exit status and keeps
  // its output in out_ and the main script's report in facts_.
  int runHost(const std::vector<std::string>& extraArgs, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> args = {GAME_JAVA,
                                     "-cp",
                                     GAME_HOST_JAR_PATH,
                                     "cn.quil.zentor.Zentor",
                                     "--library",
                                     GAME_LIBRARY_PATH,
                                     "--fixed-dt",
                                     "--size",
                                     "720x1280",
                                     "--writable-dir",
                                     writable_,
                                     "--asset-dir",
                                     HOST_ASSET_DIR,
                                     "--settings",
                                     work_ + "/host.properties"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string> env = {
        "ZENTOR_TEST_OUT=" + report_,   "GAME_RESOURCE_PORT=" + std::to_string(server_->port()),
        "GAME_RESOURCE_HOST=127.0.0.1", "GAME_SETTINGS_FILE=" + work_ + "/none.settings",
        "EGL_PLATFORM=surfaceless",     "ALSOFT_DRIVERS=null"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    for (const auto& entry : lines(HOST_CHILD_ENV)) {
      if (!entry.empty()) env.push_back(entry);
    }
    const int status = run(args, env, work_ + "/output.txt");
    out_ = readFile(work_ + "/output.txt");
    facts_ = lines(readFile(report_));
    return status;
  }
  bool has(const std::string& fact) const {
    for (const auto& f : facts_) {
      if (f == fact) return true;
    }
    return false;
  }
  std::vector<SceneStart> scenes() const {
    std::vector<SceneStart> found;
    std::regex sceneLine(R"re(\[host\] frame (\d+): running scene "([^"]+)")re");
    for (const auto& line : lines(out_)) {
      std::smatch m;
      if (std::regex_search(line, m, sceneLine)) found.push_back({std::stol(m[1]), m[2]});
    }
    return found;
  }

  std::string work_, writable_, shots_, report_, out_;
  std::vector<std::string> facts_;
  std::unique_ptr<testsupport::TestHttpServer> server_;
};

TEST_F(HostStartup, TheChainRunsFromSplashToMainScriptAndLogin) {
  const int status = runHost({"--frames", "440", "--screenshot-every", "150", "--screenshot-scenes",
                              "--screenshot-dir", shots_,
                              // The SDK reports a login of its own and a logout during the
                              // splash, before any script.
                              "--login-at", "200", "--logout-at", "210",
                              // The activity is paused for ten frames during the splash.
                              "--pause-at", "100:110"},
                             {});
  const std::string& out = out_;
  ASSERT_EQ(status, 0) << out;

  // Scene order and timing: the splash holds 5 s = 300 frames of 1/60 s, plus the ten frames
  // the activity was paused (the director neither ran nor rendered them).
  const std::vector<SceneStart> seen = scenes();
  ASSERT_EQ(seen.size(), 3u) << out;
  EXPECT_EQ(seen[0].name, "Movie Scene");
  EXPECT_EQ(seen[0].frame, 1);
  EXPECT_EQ(seen[1].name, "Update Scene");
  EXPECT_GE(seen[1].frame, 311);
  EXPECT_LE(seen[1].frame, 313);
  EXPECT_EQ(seen[2].name, "Platform Scene");

  // The main script was found through the search paths and started with its path.
  const std::string mainPath = std::string(HOST_ASSET_DIR) + "/scripts/main.lua";
  EXPECT_NE(out.find("LOAD LUA FILE: " + mainPath), std::string::npos) << out;
  EXPECT_NE(out.find("这是zentor"), std::string::npos);
  EXPECT_NE(out.find("[host] initPlatform"), std::string::npos);
  EXPECT_EQ(out.find("tk-6f1d9c"), std::string::npos) << "the token reached the log";
  // The native callbacks arrived through the real JVM; the early login found no handler.
  const size_t firstLogin = out.find("Java_cn_quil_Zentor_onLogin\n");
  const size_t nil = out.find("lua_listener is nil\n");
  const size_t scriptStart = out.find("LOAD LUA FILE: ");
  ASSERT_NE(firstLogin, std::string::npos) << out;
  ASSERT_NE(nil, std::string::npos) << out;
  EXPECT_LT(firstLogin, nil);
  EXPECT_LT(nil, scriptStart);
  EXPECT_NE(out.find("Java_cn_quil_Zentor_onLogout\n"), std::string::npos);
  // The frames ran out: the host left through onExit, which ended the director.
  EXPECT_NE(out.find("Java_cn_quil_zentor_Zentor_onExit\n"), std::string::npos);
  EXPECT_NE(out.find("[host] exit 0"), std::string::npos);

  EXPECT_TRUE(has("started")) << out;
  EXPECT_TRUE(has("startup_file=" + mainPath));
  EXPECT_TRUE(has("pktToluaStr=function"));
  EXPECT_TRUE(has("cjson=true"));
  EXPECT_TRUE(has("binding=present"));
  EXPECT_TRUE(has("version=42"));
  EXPECT_TRUE(has("queue empty=true"));
  EXPECT_TRUE(has("packet uid=7 body=hi"));
  EXPECT_TRUE(has("battle=true"));
  // The script's own loginAndReg: the second login callback reaches its handler.
  EXPECT_NE(out.find("call lua listener\n", scriptStart), std::string::npos) << out;
  EXPECT_TRUE(
      has("login userId=u1001 userName=\xe5\xbc\xa0\xe4\xb8\x89 nickName=Zhang San "
          "token=tk-6f1d9c"))
      << readFile(report_);

  // The writable directory was made private.
  struct stat info {};
  ASSERT_EQ(stat(writable_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Splash logo (frame 150, fully faded in), update screen, loading screen: none is blank.
  auto sceneShot = [&](const SceneStart& scene, const char* name) {
    char file[64];
    std::snprintf(file, sizeof file, "/scene-%06ld-%s.png", scene.frame, name);
    return shots_ + file;
  };
  const std::vector<std::string> pictures = {shots_ + "/frame-000150.png",
                                             sceneShot(seen[1], "Update_Scene"),
                                             sceneShot(seen[2], "Platform_Scene")};
  for (const auto& picture : pictures) {
    EXPECT_GT(distinctColours(picture), 1) << picture;
  }
}

TEST_F(HostStartup, TapsDragsAndTheBackKeyReachTheScriptInDesignUnits) {
  // A 1280 x 2220 surface shows the 640 x 1110 design at scale 2 (fixed width). The main script
  // runs from about frame 370; its handler on the running scene takes every finger.
  const int status = runHost({"--frames", "480", "--size", "1280x2220", "--tap", "450:640:1110",
                              "--drag", "460:100:100:300:300", "--back-at", "470", "--tap",
                              "200:640:1110"},  // before any script: nobody listens
                             {});
  ASSERT_EQ(status, 0) << out_;
  std::vector<std::string> input;
  for (const std::string& line : lines(readFile(report_))) {
    if (line.rfind("touch ", 0) == 0 || line == "back key") input.push_back(line);
  }
  EXPECT_EQ(input, (std::vector<std::string>{"touch began 0 320,555", "touch ended 0 320,555",
                                             "touch began 0 50,1060", "touch moved 0 100,1010",
                                             "touch ended 0 150,960", "back key"}))
      << readFile(report_);
}

TEST_F(HostStartup, ExitGameFromTheScriptEndsTheProcessCleanly) {
  // The main script calls AppUtils:exitGame() once it has the login; far fewer frames than
  // allowed are needed.
  const int status = runHost({"--frames", "5000"}, {"ZENTOR_TEST_EXIT_AFTER_LOGIN=1"});
  ASSERT_EQ(status, 0) << out_;
  EXPECT_TRUE(has("exitGame called")) << out_;
  EXPECT_NE(out_.find("[host] exitGame: closing"), std::string::npos) << out_;
  EXPECT_NE(out_.find("[host] exit 0"), std::string::npos);
  // Not the out-of-frames path.
  EXPECT_EQ(out_.find("Java_cn_quil_zentor_Zentor_onExit"), std::string::npos) << out_;
}

}  // namespace
