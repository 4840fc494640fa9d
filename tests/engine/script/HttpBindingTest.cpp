// HttpRequest from scripts against a local HTTP server: GET, POST, failure report, cancel.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../../support/http/TestHttpServer.h"
#include "ScriptTestSupport.h"
#include "engine/network/HttpRequest.h"
#include "tests/support/net/RefusedPort.h"

namespace {

class HttpBindingTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    engine::openExtraBindings(L);
    // One folder per test process: CTest runs this file's tests side by side, and one test's
    // set-up rewriting hello.txt while the other's server sends it would cut the body short.
    root_ = std::string(GAME_BINARY_DIR) + "/script_http_root_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p " + root_).c_str()), 0);
    std::ofstream(root_ + "/hello.txt") << "hello from the server";
  }
  void TearDown() override {
    engine::HttpRequest::shutdown();
    ScriptTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Runs frames until the script sets `done`; the bound is generous for a loaded machine.
  bool waitDone() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      engine::Director::getInstance()->mainLoop(1.0f / 60);
      if (eval("done") == "true") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string root_;
};

TEST_F(HttpBindingTest, GetAndPostReportStatusAndBody) {
  testsupport::TestHttpServer server(root_);
  ASSERT_TRUE(server.running());
  engine_->setGlobalString("url", server.url("/hello.txt"));
  run(R"(
    done = false
    req = HttpRequest:create(url)
    req:setScriptCallback(function(status, body, code, message)
      got = status .. '|' .. body .. '|' .. code
      done = true
    end)
    started = req:start()
  )");
  EXPECT_EQ(eval("started"), "true");
  ASSERT_TRUE(waitDone()) << logText();
  EXPECT_EQ(global("got"), "200|hello from the server|0");

  server.setRules(R"({"/echo": {"behaviour": "ok", "body": "posted"}})");
  engine_->setGlobalString("url", server.url("/echo"));
  run(R"(
    done = false
    req = HttpRequest:create(url)
    req:setMethod('POST') req:setBody('a=1&b=2') req:addHeader('X-Test: 1')
    req:setScriptCallback(function(status, body) got = status .. '|' .. body done = true end)
    req:start()
  )");
  ASSERT_TRUE(waitDone()) << logText();
  EXPECT_EQ(global("got"), "200|posted");
  // The server logs a request once its answer is out, so the POST's entry may still be coming.
  auto requests = server.waitForLog(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().requestBody, 7);
}

TEST_F(HttpBindingTest, RefusedConnectionReportsAnErrorAndCancelReportsNothing) {
  testsupport::RefusedPort refused;
  engine_->setGlobalString("url", refused.url("/x"));
  run(R"(
    done = false
    req = HttpRequest:create(url)
    req:setConnectTimeout(2)
    req:setScriptCallback(function(status, body, code, message)
      got = status .. '|' .. tostring(code ~= 0) .. '|' .. tostring(#message > 0)
      done = true
    end)
    req:start()
  )");
  ASSERT_TRUE(waitDone()) << logText();
  EXPECT_EQ(global("got"), "0|true|true");

  testsupport::TestHttpServer server(root_);
  engine_->setGlobalString("url", server.url("/hello.txt"));
  run(R"(
    done = false calls = 0
    req = HttpRequest:create(url)
    req:setScriptCallback(function() calls = calls + 1 end)
    req:start() req:cancel()
  )");
  for (int i = 0; i < 30; ++i) engine::Director::getInstance()->mainLoop(1.0f / 60);
  EXPECT_EQ(eval("calls"), "0");
  // Cancelled and not retained by the script, the request was freed with the frame's pool.
  EXPECT_EQ(errorOf("req:isRunning()"), "invalid 'self' in function 'isRunning'");
  EXPECT_EQ(eval("HttpRequest:create(url):getMethod()"), "GET");
}

}  // namespace
