// GameSettings: the settings file, its validation and the environment overrides.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "GameSettings.h"
#include "engine/base/Log.h"
#include "tests/support/http/TestPackage.h"

namespace {

// Feeds the shared GameSettings from files, single lines and environment variables, then checks
// the getters, the URLs built from them and the HTTP default limits. reload() takes the file first
// and the environment after it, so a variable wins over the file. Settings and environment belong
// to the process, so SetUp and TearDown both clear the variables, reload without a file and set
// the test port. Log lines go to lines_ through a sink that the fixture puts in and later removes.
class GameSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });
    ::unsetenv("GAME_RESOURCE_HOST");
    ::unsetenv("GAME_PACKAGE_PUBLIC_KEY");
    ::unsetenv("GAME_RESOURCE_PORT");
    // The variables are cleared before this call because reload applies them; the port is set
    // after it because a reload would replace it.
    settings().reload("");
    settings().set("resource_port", "18020", "test");
  }
  void TearDown() override {
    ::unsetenv("GAME_RESOURCE_HOST");
    ::unsetenv("GAME_PACKAGE_PUBLIC_KEY");
    ::unsetenv("GAME_RESOURCE_PORT");
    settings().reload("");
    settings().set("resource_port", "18020", "test");
    // Comes last, so that anything the reload logs still goes to lines_ while the fixture is
    // alive.
    engine::setLogSink(previous_);
  }
  static GameSettings& settings() { return GameSettings::shared(); }

  std::vector<std::string> lines_;
  engine::LogSink previous_;
};

TEST_F(GameSettingsTest, DefaultsAndFixedUrlParts) {
  EXPECT_EQ(settings().getResourceHost(), "127.0.0.1");
  // This port is the one set by the fixture; the host and the empty key are what a reload without
  // a file leaves.
  EXPECT_EQ(settings().getResourcePort(), 18020);
  EXPECT_EQ(settings().resourceUrl("/fenx/android.zip"), "http://127.0.0.1:18020/fenx/android.zip");
  EXPECT_TRUE(settings().getPackagePublicKey().empty());
}

TEST_F(GameSettingsTest, FileValuesAndEnvironmentOverrides) {
  testsupport::TempDir dir;
  testsupport::SigningKey key;
  const std::string file = dir.path() + "game.settings";
  // The text mixes a comment, a blank line, indentation, a trailing blank with a carriage return,
  // and "=" with and without spaces around it. None of these may end up in a value.
  testsupport::writeFile(file,
                         "# deployment\n\n  resource_host = res.example.com \r\n"
                         "resource_port = 8080\nhttp_timeout = 30\nhttp_low_speed_limit = 500\n"
                         "http_low_speed_time=5\npackage_public_key=" +
                             key.publicKeyHex() + "\n");
  EXPECT_TRUE(settings().reload(file));
  EXPECT_EQ(settings().getResourceHost(), "res.example.com");
  EXPECT_EQ(settings().resourceUrl("/v"), "http://res.example.com:8080/v");
  // The HTTP limits become every request's defaults.
  const engine::HttpLimits limits = engine::httpDefaultLimits();
  EXPECT_EQ(limits.timeoutSeconds, 30);
  EXPECT_EQ(limits.lowSpeedBytesPerSecond, 500);
  EXPECT_EQ(limits.lowSpeedSeconds, 5);
  EXPECT_EQ(settings().getPackagePublicKey(), key.publicKey());

  ::setenv("GAME_RESOURCE_HOST", "10.0.0.2", 1);
  ::setenv("GAME_PACKAGE_PUBLIC_KEY", "", 1);
  ::setenv("GAME_RESOURCE_PORT", "40123", 1);
  // The same file is read again, so the new host and port can come only from the variables.
  EXPECT_TRUE(settings().reload(file));
  EXPECT_EQ(settings().resourceUrl("/res/a.png"), "http://10.0.0.2:40123/res/a.png");
  EXPECT_TRUE(settings().getPackagePublicKey().empty());  // an empty override clears the key

  // A missing file makes reload return false, yet the environment step still runs.
  EXPECT_FALSE(settings().reload(dir.path() + "missing.settings"));
  EXPECT_EQ(settings().getResourceHost(), "10.0.0.2");  // the environment still applies
}

TEST_F(GameSettingsTest, BadValuesAreLoggedAndIgnored) {
  struct Case {
    const char* line;
    const char* logged;
  };
  // Ports 0 and 65536 lie just outside the range 1 to 65535, and "80x" must be refused whole, not
  // read as 80. "abcd" has valid hex digits but too few, while the next key starts with letters
  // that are not hex. A host may not carry a path, a user, a port or a leading hyphen.
  const Case cases[] = {
      {"resource_host = evil.com/path", "resource_host is not a host name"},
      {"resource_host = user@evil.com", "resource_host is not a host name"},
      {"resource_host = evil.com:99", "resource_host is not a host name"},
      {"resource_host = -rf", "resource_host is not a host name"},
      {"resource_host =", "resource_host is not a host name"},
      {"package_public_key = abcd", "package_public_key must be 64 hex digits"},
      {"package_public_key = "
       "zz00000000000000000000000000000000000000000000000000000000000000",
       "package_public_key must be 64 hex digits"},
      {"resource_port = 0", "resource_port wants a port"},
      {"resource_port = 80x", "resource_port wants a port"},
      {"resource_port = 65536", "resource_port wants a port"},
      {"http_timeout = 0", "http_timeout wants seconds"},
      {"http_low_speed_limit = -5", "http_low_speed_limit wants bytes per second"},
      {"colour = blue", "unknown setting colour"},
      {"just words", "expected key = value"},
  };
  testsupport::SigningKey key;
  // Host and key start from values other than the defaults, so a rejected line that reset them to
  // a default would be noticed as well as one that was accepted.
  settings().applyText("resource_host = good.host\npackage_public_key = " + key.publicKeyHex(),
                       "base");
  for (const Case& c : cases) {
    // Emptied for each case, so the single line expected below belongs to this case.
    lines_.clear();
    EXPECT_EQ(settings().applyText(c.line, "test.settings"), 1) << c.line;
    ASSERT_EQ(lines_.size(), 1u) << c.line;
    // The message gives the source name and the line number, which is 1 because each text has one
    // line.
    EXPECT_NE(lines_[0].find("test.settings:1"), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find(c.logged), std::string::npos) << lines_[0];
    EXPECT_EQ(settings().getResourceHost(), "good.host");
    EXPECT_EQ(settings().getPackagePublicKey(), key.publicKey());
    EXPECT_EQ(settings().getResourcePort(), 18020);
    // 120 is the timeout in force before the loop, so the rejected "http_timeout = 0" must leave
    // it alone.
    EXPECT_EQ(engine::httpDefaultLimits().timeoutSeconds, 120);
  }
  ::setenv("GAME_RESOURCE_PORT", "99999", 1);
  lines_.clear();
  // Applies the variables without a reload, so the fixture's port is still there to be kept when
  // 99999 is refused.
  settings().applyEnvironment();
  EXPECT_EQ(settings().getResourcePort(), 18020);
  ASSERT_FALSE(lines_.empty());
  // For a variable, the message starts with the variable's name in place of a file and line.
  EXPECT_NE(lines_[0].find("GAME_RESOURCE_PORT: resource_port wants a port"), std::string::npos);
}

}  // namespace
