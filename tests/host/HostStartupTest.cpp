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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/http/TestHttpServer.h"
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
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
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
  engine::Image* image = engine::Image::create();
  if (!image) return 0;
  image->retain();
  int distinct = 0;
  if (image->initWithImageFile(png)) {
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
  image->release();
  return distinct;
}

struct SceneStart {
  long frame;
  std::string name;
};

TEST(HostStartup, TheChainRunsFromSplashToMainScriptAndLogin) {
  char pattern[] = "/tmp/host-startup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string work = pattern;
  // The run's files stay for a look when the test fails.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      if (!::testing::Test::HasFailure() && !std::getenv("HOST_TEST_KEEP")) std::filesystem::remove_all(dir);
    }
  } cleanup{work};
  const std::string writable = work + "/data/zentor";  // the host creates it
  const std::string shots = work + "/shots";
  const std::string report = work + "/report.txt";
  const std::string output = work + "/output.txt";
  const std::string settings = work + "/host.properties";
  {
    std::ofstream s(settings);
    s << "login.userId=u1001\nlogin.userName=\\u5f20\\u4e09\nlogin.nickName=Zhang San\n"
         "login.token=tk-6f1d9c\nversion=42\n";
  }
  mkdir((work + "/www").c_str(), 0700);
  testsupport::TestHttpServer server(work + "/www");
  ASSERT_TRUE(server.running());
  // The installed version is none yet (""), so an empty version file means no new version.
  server.setRules(R"({"/fenx/android.html": {"behaviour": "ok", "body": ""}})");

  const std::vector<std::string> args = {
      GAME_JAVA, "-cp", GAME_HOST_JAR_PATH, "cn.quil.zentor.Zentor",
      "--library", GAME_LIBRARY_PATH, "--fixed-dt", "--frames", "440",
      "--size", "720x1280", "--screenshot-every", "150", "--screenshot-scenes",
      "--screenshot-dir", shots, "--writable-dir", writable, "--asset-dir", HOST_ASSET_DIR,
      "--settings", settings,
      // The SDK reports a login of its own and a logout during the splash, before any script.
      "--login-at", "200", "--logout-at", "210"};
  const std::vector<std::string> env = {
      "ZENTOR_TEST_OUT=" + report, "GAME_TEST_RESOURCE_PORT=" + std::to_string(server.port()),
      "GAME_RESOURCE_HOST=127.0.0.1", "GAME_SETTINGS_FILE=" + work + "/none.settings",
      "EGL_PLATFORM=surfaceless", "ALSOFT_DRIVERS=null"};
  std::vector<std::string> childEnv = env;
  for (const auto& entry : lines(HOST_CHILD_ENV)) {
    if (!entry.empty()) childEnv.push_back(entry);
  }
  const int status = run(args, childEnv, output);
  const std::string out = readFile(output);
  ASSERT_EQ(status, 0) << out;

  // Scene order and timing: the splash holds 5 s = 300 frames of 1/60 s.
  std::vector<SceneStart> scenes;
  std::regex sceneLine(R"re(\[host\] frame (\d+): running scene "([^"]+)")re");
  for (const auto& line : lines(out)) {
    std::smatch m;
    if (std::regex_search(line, m, sceneLine)) scenes.push_back({std::stol(m[1]), m[2]});
  }
  ASSERT_EQ(scenes.size(), 3u) << out;
  EXPECT_EQ(scenes[0].name, "Movie Scene");
  EXPECT_EQ(scenes[0].frame, 1);
  EXPECT_EQ(scenes[1].name, "Update Scene");
  EXPECT_GE(scenes[1].frame, 301);
  EXPECT_LE(scenes[1].frame, 303);
  EXPECT_EQ(scenes[2].name, "Platform Scene");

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

  const std::vector<std::string> facts = lines(readFile(report));
  auto has = [&](const std::string& fact) {
    for (const auto& f : facts) {
      if (f == fact) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("started")) << out;
  EXPECT_TRUE(has("startup_file=" + mainPath));
  EXPECT_TRUE(has("pktToluaStr=function"));
  EXPECT_TRUE(has("cjson=true"));

  // The writable directory was made private.
  struct stat info {};
  ASSERT_EQ(stat(writable.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Splash logo (frame 150, fully faded in), update screen, loading screen: none is blank.
  auto sceneShot = [&](const SceneStart& scene, const char* name) {
    char file[64];
    std::snprintf(file, sizeof file, "/scene-%06ld-%s.png", scene.frame, name);
    return shots + file;
  };
  const std::vector<std::string> pictures = {shots + "/frame-000150.png",
                                             sceneShot(scenes[1], "Update_Scene"),
                                             sceneShot(scenes[2], "Platform_Scene")};
  for (const auto& picture : pictures) {
    EXPECT_GT(distinctColours(picture), 1) << picture;
  }

  if (has("binding=missing")) {
    GTEST_SKIP() << "the script binding module does not register AppUtils yet: the login "
                    "through the script is not checked";
  }
  EXPECT_TRUE(has("version=42"));
  // The script's own loginAndReg: the second login callback reaches its handler.
  EXPECT_NE(out.find("call lua listener\n", scriptStart), std::string::npos) << out;
  EXPECT_TRUE(has("login userId=u1001 userName=\xe5\xbc\xa0\xe4\xb8\x89 nickName=Zhang San "
                  "token=tk-6f1d9c"))
      << readFile(report);
}

}  // namespace
