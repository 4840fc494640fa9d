// The extra bindings: reachability, base64 and digests, device queries and the message box.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ScriptTestSupport.h"
#include "engine/script/DeviceServices.h"
#include "tests/support/net/RefusedPort.h"

namespace {

class ExtraBindingsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    engine::openExtraBindings(L);
  }
};

// A loopback listener on an ephemeral port; closed with the object.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int backlog = 4) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd, backlog) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
};

TEST_F(ExtraBindingsTest, DigestsAndBase64) {
  const struct {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"Crypto:md5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
      {"Crypto:sha1('abc')", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"Crypto:sha256('abc')", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"Crypto:md5('')", "d41d8cd98f00b204e9800998ecf8427e"},
      {"Crypto:encodeBase64('hello')", "aGVsbG8="},
      {"Crypto:encodeBase64('')", ""},
      {"Crypto:decodeBase64('aGVsbG8=')", "hello"},
      {"Crypto:decodeBase64('aGVs\\nbG8=')", "hello"},
      {"Crypto:decodeBase64('not base64!')", "nil"},
      {"Crypto:decodeBase64(Crypto:encodeBase64('a\\0b\\255')) == 'a\\0b\\255'", "true"},
      {"#Crypto:decodeBase64(Crypto:encodeBase64(string.rep('x', 1000)))", "1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
  EXPECT_NE(errorOf("Crypto:md5({})").find("'string' expected"), std::string::npos);
}

TEST_F(ExtraBindingsTest, ReachabilityOfLoopbackPorts) {
  Listener open;
  ASSERT_GT(open.port, 0);
  EXPECT_EQ(eval("Reachability:isReachable('127.0.0.1', " + std::to_string(open.port) + ", 2)"),
            "true");
  testsupport::RefusedPort refused;
  EXPECT_EQ(eval("Reachability:isReachable('127.0.0.1', " + std::to_string(refused.port()) + ", 2)"),
            "false");
  for (const char* args : {"'127.0.0.1', 0, 1", "'127.0.0.1', 70000, 1", "'', 80, 1", "nil, 80, 1"})
    EXPECT_EQ(eval(std::string("Reachability:isReachable(") + args + ")"), "false") << args;
  EXPECT_NE(errorOf("Reachability:isReachable('127.0.0.1')").find("argument #3"),
            std::string::npos);
}

TEST_F(ExtraBindingsTest, AProbeOfAServerThatNeverAcceptsIsBounded) {
  // A listener that never accepts, its queue full: the kernel drops further connection
  // attempts, so a probe can only end at its time limit.
  Listener full(0);
  ASSERT_GT(full.port, 0);
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(full.port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    queued.push_back(fd);
  }
  // The script asks for 30 s; the main thread is held for a few hundred ms at most. The guard
  // here only tells a bounded probe from one that waits out the 30 s.
  std::promise<std::string> answer;
  std::future<std::string> future = answer.get_future();
  std::thread probe([&] {
    answer.set_value(engine::isHostReachable("127.0.0.1", full.port, 30) ? "true" : "false");
  });
  const bool ended = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  probe.join();
  for (int fd : queued) ::close(fd);
  EXPECT_TRUE(ended) << "the probe waited out the script's 30 s";
  EXPECT_EQ(future.get(), "false");
}

TEST_F(ExtraBindingsTest, DeviceQueriesAndMessageBox) {
  EXPECT_EQ(eval("Device:getPlatform()"), "linux");
  engine::setDeviceLanguage("zh");
  EXPECT_EQ(eval("Device:getLanguage()"), "zh");
  engine::setDeviceLanguage("");
  const char* saved = std::getenv("LC_ALL");
  std::string savedValue = saved ? saved : "";
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  EXPECT_EQ(eval("Device:getLanguage()"), "fr");
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(eval("Device:getLanguage()"), "en");
  if (saved) {
    setenv("LC_ALL", savedValue.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }

  engine::Director::getInstance()->setFrameSize(720, 1280);
  EXPECT_EQ(eval("Device:getScreenSize().width .. 'x' .. Device:getScreenSize().height"),
            "720x1280");

  // The engine's message box (a log line on the desktop host).
  run("Device:showMessageBox('network lost', 'Notice')");
  EXPECT_TRUE(logContains("MessageBox [Notice]: network lost")) << logText();
}

}  // namespace
