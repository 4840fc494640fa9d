// Tests the application object: registration of the one delegate, run, locale to language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/jni/Application.h"
#include "engine/scene/Director.h"

namespace {

// Checks that an application can be found through getInstance() just while it exists, that run()
// turns the launch handler's answer into an exit code, and that the animation interval and the
// language lookup work. Each test builds its own Recorder on the stack; the constructor argument
// decides the launch result, and calls keeps the callbacks in order. The log sink and the director
// outlive a test, so the tests that change them put the sink back or destroy the director.
class Recorder : public engine::Application {
 public:
  explicit Recorder(bool launchResult) : launchResult_(launchResult) {}
  bool applicationDidFinishLaunching() override {
    calls.push_back("launch");
    return launchResult_;
  }
  void applicationDidEnterBackground() override { calls.push_back("background"); }
  void applicationWillEnterForeground() override { calls.push_back("foreground"); }
  std::vector<std::string> calls;

 private:
  bool launchResult_;
};

TEST(Application, RegistersWhileAlive) {
  EXPECT_EQ(engine::Application::getInstance(), nullptr);
  {
    Recorder app(true);
    EXPECT_EQ(engine::Application::getInstance(), &app);
  }
  EXPECT_EQ(engine::Application::getInstance(), nullptr);
}

TEST(Application, RunCallsTheLaunchHandlerOnce) {
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  {
    Recorder ok(true);
    EXPECT_EQ(ok.run(), 0);
    EXPECT_EQ(ok.calls, std::vector<std::string>{"launch"});
  }
  {
    // A false launch result makes run() return 1 and log one line. The successful run before it
    // logs nothing, so the count below is 1.
    Recorder failing(false);
    EXPECT_EQ(failing.run(), 1);
  }
  // The sink writes into the local lines, so it is taken out before the ASSERT below, which can
  // leave the test early.
  engine::setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("launch handler failed"), std::string::npos);
}

TEST(Application, AnimationIntervalReachesTheDirector) {
  Recorder app(true);
  app.setAnimationInterval(1.0 / 30);
  EXPECT_DOUBLE_EQ(engine::Director::getInstance()->getAnimationInterval(), 1.0 / 30);
  engine::Director::destroyInstance();
}

TEST(Application, LanguageFromLocale) {
  using L = engine::Application::LanguageType;
  struct Case {
    const char* lcAll;
    const char* lang;
    L expected;
  } cases[] = {
      {nullptr, "zh_CN.UTF-8", L::CHINESE}, {"en_US.UTF-8", "zh_CN.UTF-8", L::ENGLISH},
      {nullptr, "ja_JP", L::JAPANESE},      {nullptr, "C.UTF-8", L::ENGLISH},
      {nullptr, "POSIX", L::ENGLISH},       {nullptr, "pt_BR", L::OTHER},
      {nullptr, nullptr, L::ENGLISH},
  };
  Recorder app(true);
  for (const Case& c : cases) {
    // LC_MESSAGES is cleared so that the row's LC_ALL and LANG alone decide. In the second row
    // LC_ALL en_US wins over LANG zh_CN, which gives ENGLISH.
    unsetenv("LC_MESSAGES");
    if (c.lcAll)
      setenv("LC_ALL", c.lcAll, 1);
    else
      unsetenv("LC_ALL");
    if (c.lang)
      setenv("LANG", c.lang, 1);
    else
      unsetenv("LANG");
    EXPECT_EQ(app.getCurrentLanguage(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
