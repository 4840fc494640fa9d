// Tests the platform bridge: host calls of FenxPlatform and AppUtils, the native login, logout
// and exit callbacks, and the platform layer, against a real in-process VM.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdlib>
#include <string>

#include "AppUtils.h"
#include "FenxPlatform.h"
#include "PlatformScene.h"
#include "StartupTestSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/String.h"
#include "engine/jni/JniHelper.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/script/LuaEngine.h"
#include "tests/support/ProgramLauncher.h"

extern "C" {
// A VM finds these entry points by name. Declaring them with C linkage lets the tests link to them
// and call them directly, as the host would.
jint JNI_OnLoad(JavaVM* vm, void* reserved);
void Java_cn_quil_zentor_Zentor_onLogin(JNIEnv*, jclass, jstring, jstring, jstring, jstring);
void Java_cn_quil_zentor_Zentor_onLogout(JNIEnv*, jclass);
void Java_cn_quil_zentor_Zentor_onExit(JNIEnv*, jclass);
}

namespace {

using startup_test::CapturedLog;
using startup_test::evalString;
using startup_test::hostCalls;
using startup_test::makeHandler;

// The Java VM and the FenxPlatform object are shared by all tests in the process, while the script
// engine is dropped after each one. The bridge's stored handler therefore has to be cleared at
// both ends of a test, and the host's call counters reset.
class PlatformBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(startup_test::sharedVm(), nullptr);
    startup_test::resetHost();
    env_ = engine::JniHelper::getEnv();
    ASSERT_NE(env_, nullptr);
    // The bridge outlives every test; start each without a handler the script engine forgot.
    engine::LuaEngine::defaultEngine();
    FenxPlatform::getInstance()->loginAndReg(0);
    // loginAndReg itself calls the host's login, so the counters are reset again after the
    // clearing call. Otherwise a test would start with one login already counted.
    startup_test::resetHost();
  }
  void TearDown() override {
    // The handler is cleared while the engine that issued it still exists. In the other order the
    // bridge would hold an id into a destroyed Lua state.
    FenxPlatform::getInstance()->loginAndReg(0);
    engine::LuaEngine::setActiveEngine(nullptr);
    engine::LuaEngine::destroyDefaultEngine();
    engine::Director::destroyInstance();
  }

  // Calls the login callback as the host would, with four Java strings (null where asked).
  void login(const char* id, const char* name, const char* nick, const char* token) {
    auto str = [](const char* s) { return s ? startup_test::javaString(s) : nullptr; };
    jstring a = str(id), b = str(name), c = str(nick), d = str(token);
    Java_cn_quil_zentor_Zentor_onLogin(env_, nullptr, a, b, c, d);
    // No Java frame returns here to free local references, so they would pile up over the tests if
    // they were not deleted by hand.
    for (jstring s : {a, b, c, d}) {
      if (s) env_->DeleteLocalRef(s);
    }
  }

  // A JNIEnv is valid only on the thread it was obtained for, so the tests use it on the test
  // thread alone.
  JNIEnv* env_ = nullptr;
};

// Lua source of a handler that appends what it receives to the global list `got`.
const char* kRecorder =
    "got = got or {} "
    "return function(t) got[#got + 1] = string.format('%s|%s|%s|%s|%s', tag, "
    "tostring(t.userId), tostring(t.userName), tostring(t.nickName), tostring(t.token)) end";

// The tag is pasted between single quotes in the Lua source, so it must not contain a quote or a
// backslash.
int recorder(const std::string& tag) { return makeHandler("tag = '" + tag + "' " + kRecorder); }

TEST_F(PlatformBridge, OnLoadKeepsTheVmAndAnswersJni14) {
  JavaVM* vm = startup_test::sharedVm();
  // Clearing the stored VM first makes the last check prove that JNI_OnLoad stored it, and not an
  // earlier setup.
  engine::JniHelper::setJavaVM(nullptr);
  EXPECT_EQ(JNI_OnLoad(vm, nullptr), 0x00010004);
  EXPECT_EQ(engine::JniHelper::getJavaVM(), vm);
}

TEST_F(PlatformBridge, EachOperationCallsItsHostMethodOnce) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*call)();
    const char* hostMethod;  // null: no host call and no log line at all
    // Null next to a host method, as for exitGame, means the call is made but leaves no log line.
    const char* logLine;
  } cases[] = {
      {"initPlatform", [] { AppUtils::getPlatform()->initPlatform(); }, "initPlatform",
       "host method initPlatform()V: ok..."},
      {"getSession", [] { AppUtils::getPlatform()->getSession(); }, "notice",
       "host method notice()V: ok..."},
      {"loginAndReg", [] { AppUtils::getPlatform()->loginAndReg(0); }, "login",
       "host method login()V: ok..."},
      {"exitGame", [] { AppUtils::exitGame(); }, "exitGame", nullptr},
      {"gotoBbs", [] { AppUtils::getPlatform()->gotoBbs(); }, nullptr, nullptr},
      {"getFriends", [] { AppUtils::getPlatform()->getFriends(); }, nullptr, nullptr},
      {"showFloatBtn(true)", [] { AppUtils::getPlatform()->showFloatBtn(true); }, nullptr, nullptr},
      {"showFloatBtn(false)", [] { AppUtils::getPlatform()->showFloatBtn(false); }, nullptr,
       nullptr},
  };
  // Every case is checked against this whole list, so a call that reaches a wrong or an additional
  // host method fails too. getVersion is listed although no case expects it.
  const char* hostMethods[] = {"initPlatform", "notice", "login", "getVersion", "exitGame"};
  for (const Case& c : cases) {
    startup_test::resetHost();
    CapturedLog log;
    c.call();
    for (const char* m : hostMethods) {
      // The null test must come first, since a std::string cannot be built from a null pointer.
      // The conversion makes == compare text and not addresses.
      const bool expected = c.hostMethod && std::string(c.hostMethod) == m;
      EXPECT_EQ(hostCalls(m), expected ? 1 : 0) << c.what << " -> " << m;
    }
    if (c.logLine) {
      ASSERT_EQ(log.lines().size(), 1u) << c.what;
      EXPECT_EQ(log.lines()[0], c.logLine) << c.what;
    } else {
      // The message is evaluated only when the check fails, so front() is never called on an empty
      // list.
      EXPECT_TRUE(log.lines().empty()) << c.what << ": " << log.lines().front();
    }
  }
}

TEST_F(PlatformBridge, GetVersionAnswersTheHostsNumber) {
  // The argument is the number the test host will answer with.
  startup_test::resetHost(20131);
  CapturedLog log;
  EXPECT_EQ(AppUtils::getVersion(), 20131);
  EXPECT_EQ(hostCalls("getVersion"), 1);
  EXPECT_EQ(log.count("host method getVersion()I: ok..."), 1);
}

TEST_F(PlatformBridge, GetVersionIsZeroWhenTheHostThrowsAndTheVmStaysUsable) {
  // The second argument makes the host's getVersion throw, so the 5 must not come through.
  startup_test::resetHost(5, true);
  CapturedLog log;
  EXPECT_EQ(AppUtils::getVersion(), 0);
  // JNI forbids most calls while an exception is pending, so the bridge has to clear it before it
  // returns.
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(log.countContaining("IllegalStateException"), 1);
  // The next host call works as usual.
  AppUtils::getPlatform()->initPlatform();
  EXPECT_EQ(hostCalls("initPlatform"), 1);
}

TEST_F(PlatformBridge, WithoutTheHostMethodGetVersionIsZeroAndTheLookupFailureIsLogged) {
  // No VM: every lookup fails, as it does when the host class lacks the method.
  engine::JniHelper::setJavaVM(nullptr);
  CapturedLog log;
  EXPECT_EQ(AppUtils::getVersion(), 0);
  AppUtils::exitGame();  // quiet on failure too
  AppUtils::getPlatform()->initPlatform();
  // Three calls fail but only two lines appear, because exitGame does not report its failure.
  ASSERT_EQ(log.countContaining("error..."), 2);
  EXPECT_EQ(log.count("host method getVersion()I: lookup failed, error..."), 1);
  EXPECT_EQ(log.count("host method initPlatform()V: lookup failed, error..."), 1);
  startup_test::sharedVm();
  EXPECT_EQ(hostCalls("getVersion"), 0);
  EXPECT_EQ(hostCalls("initPlatform"), 0);
}

// A plain TEST and not the fixture, whose SetUp already calls FenxPlatform::getInstance() and
// would use up the first call.
TEST(PlatformBridgeFirstUse, GetPlatformIsOneObjectLoggedOnce) {
  // A fresh process, so that this first call is really the first. The threadsafe style re-runs
  // the test program, which under an emulator cannot start; there the fork-only style serves, as
  // CTest runs each test in a process of its own and no VM threads exist yet.
  GTEST_FLAG_SET(death_test_style, testsupport::underEmulator() ? "fast" : "threadsafe");
  // The statement runs in a child process, whose failed expectations would not count in the
  // parent. The result therefore travels as the exit code: 0 when all conditions held, 1
  // otherwise.
  EXPECT_EXIT(
      {
        CapturedLog log;
        BasePlatform* first = AppUtils::getPlatform();
        BasePlatform* second = AppUtils::getPlatform();
        bool ok = first != nullptr && first == second &&
                  first == static_cast<BasePlatform*>(FenxPlatform::getInstance()) &&
                  log.count("初始化 FenxPlatform") == 1 && log.lines().size() == 1;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformBridge, LoginReachesTheHandlerAsOneTableOfFourFields) {
  int h = recorder("h");
  ASSERT_GT(h, 0);
  AppUtils::getPlatform()->loginAndReg(h);
  EXPECT_EQ(hostCalls("login"), 1);
  CapturedLog log;
  // The nick ends in a character outside the 16-bit range. Java holds it as a surrogate pair,
  // which JNI's modified UTF-8 would turn into six bytes, while the handler must receive the
  // standard four.
  login("10086", "\xe5\xbc\xa0\xe4\xb8\x89", "nick \xf0\x9f\x98\x80", "tok-secret");
  EXPECT_EQ(evalString("#got"), "1");
  EXPECT_EQ(evalString("got[1]"),
            "h|10086|\xe5\xbc\xa0\xe4\xb8\x89|nick \xf0\x9f\x98\x80|tok-secret");
  EXPECT_EQ(log.count("Java_cn_quil_Zentor_onLogin"), 1);
  EXPECT_EQ(log.count("call lua listener"), 1);
  EXPECT_EQ(log.countContaining("tok-secret"), 0);  // the token never reaches the log
  // The callback must leave the Lua stack as it found it, or each login would make it grow.
  EXPECT_EQ(engine::LuaEngine::defaultEngine()->stackSize(), 0);
}

TEST_F(PlatformBridge, LoginCallbackCases) {
  struct Case {
    const char* what;
    int logins;       // loginAndReg calls, with handlers h1, h2, ...
    int callbacks;    // login callbacks from the host
    const char* got;  // the handler calls, in order, joined by ';'
    int nilLines;     // "lua_listener is nil" lines
  } cases[] = {
      {"before any loginAndReg", 0, 1, "", 1},
      {"one handler, one callback", 1, 1, "h1|u|n|k|t", 0},
      {"the second handler replaces the first", 2, 1, "h2|u|n|k|t", 0},
      {"two callbacks call the same handler twice", 1, 2, "h1|u|n|k|t;h1|u|n|k|t", 0},
  };
  for (const Case& c : cases) {
    // The handler is released before its engine goes, as in TearDown. The new engine then starts
    // without the previous case's globals.
    FenxPlatform::getInstance()->loginAndReg(0);
    engine::LuaEngine::destroyDefaultEngine();
    std::vector<int> handlers;
    for (int i = 1; i <= c.logins; ++i) handlers.push_back(recorder("h" + std::to_string(i)));
    for (int h : handlers) AppUtils::getPlatform()->loginAndReg(h);
    // Used only to run a statement: it gives `got` an empty table, which table.concat needs in the
    // case where no recorder was made. The returned function is never registered.
    makeHandler("got = {} return function() end");
    CapturedLog log;
    for (int i = 0; i < c.callbacks; ++i) login("u", "n", "k", "t");
    EXPECT_EQ(evalString("table.concat(got, ';')"), c.got) << c.what;
    EXPECT_EQ(log.count("lua_listener is nil"), c.nilLines) << c.what;
    // The two log lines exclude each other: a callback either finds no handler or calls one.
    EXPECT_EQ(log.count("call lua listener"), c.nilLines ? 0 : c.callbacks) << c.what;
  }
}

TEST_F(PlatformBridge, TheReplacedHandlerIsDroppedFromTheRegistry) {
  int h1 = recorder("h1");
  int h2 = recorder("h2");
  AppUtils::getPlatform()->loginAndReg(h1);
  AppUtils::getPlatform()->loginAndReg(h2);
  CapturedLog log;
  // Calling the old id directly shows that storing h2 released h1. A reference left in the
  // registry would keep the old closure alive.
  EXPECT_EQ(engine::LuaEngine::defaultEngine()->executeFunctionByHandler(h1, 0), 0);
  EXPECT_EQ(log.countContaining("does not reference a Lua function"), 1);
}

TEST_F(PlatformBridge, NullLoginStringsBecomeEmptyStrings) {
  AppUtils::getPlatform()->loginAndReg(recorder("h"));
  login(nullptr, "n", nullptr, nullptr);
  // A missing field would print as "nil", so the gaps show that the three nulls arrived as empty
  // strings.
  EXPECT_EQ(evalString("got[1]"), "h||n||");
}

TEST_F(PlatformBridge, LogoutOnlyLogs) {
  AppUtils::getPlatform()->loginAndReg(recorder("h"));
  // Registering has just counted one login. The reset lets the zero below show that a logout does
  // not start another.
  startup_test::resetHost();
  CapturedLog log;
  Java_cn_quil_zentor_Zentor_onLogout(env_, nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Java_cn_quil_Zentor_onLogout"});
  // Creating the recorder already made `got` a table, so its length is 0 and not an error.
  EXPECT_EQ(evalString("#got"), "0");
  EXPECT_EQ(hostCalls("login"), 0);
}

TEST_F(PlatformBridge, ExitEndsTheDirectorAndCallsNoScript) {
  engine::Director* director = engine::Director::getInstance();
  director->runWithScene(engine::Scene::create());
  // One frame lets the scene become the running one, so that its absence at the end means
  // something.
  director->mainLoop(1.0f / 60);
  ASSERT_NE(director->getRunningScene(), nullptr);
  AppUtils::getPlatform()->loginAndReg(recorder("h"));
  CapturedLog log;
  Java_cn_quil_zentor_Zentor_onExit(env_, nullptr);
  // The result is checked after one more frame, which gives the director the chance to carry out
  // the end it was asked for.
  director->mainLoop(1.0f / 60);
  EXPECT_TRUE(director->isEnded());
  EXPECT_EQ(director->getRunningScene(), nullptr);
  EXPECT_EQ(evalString("#got"), "0");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Java_cn_quil_zentor_Zentor_onExit"});
}

TEST_F(PlatformBridge, PlatformSceneStartsTheSdk) {
  CapturedLog log;  // the log writes to standard output too; keep it apart
  ::testing::internal::CaptureStdout();
  // No director runs this scene, so building it must be enough to reach the host's initPlatform.
  engine::Scene* scene = PlatformScene::scene();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(scene, nullptr);
  auto* name = dynamic_cast<engine::String*>(scene->getUserObject());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->str(), "Platform Scene");
  engine::Node* layer = scene->getChildByTag(PlatformScene::kTag);
  ASSERT_NE(layer, nullptr);
  EXPECT_NE(dynamic_cast<PlatformScene*>(layer), nullptr);
  EXPECT_EQ(PlatformScene::kTag, 20000);
  EXPECT_EQ(out, "这是zentor");
  EXPECT_EQ(hostCalls("initPlatform"), 1);
  EXPECT_EQ(log.count("host method initPlatform()V: ok..."), 1);
  // Nothing took ownership of the scene and no frame runs here, so the pool is emptied by hand to
  // let go of it within this test.
  engine::AutoreleasePool::instance().clear();
}

}  // namespace
