// HttpRequest against a local test server: one report per request, on the main thread, from the
// per-frame step; cancel; failures; ownership of the delegate.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/base/AutoreleasePool.h"
#include "engine/network/HttpRequest.h"
#include "engine/scene/Director.h"
#include "tests/support/http/ScopedHttpLimits.h"
#include "tests/support/http/TestHttpServer.h"
#include "tests/support/http/TestPackage.h"
#include "tests/support/net/RefusedPort.h"

namespace {

using engine::HttpRequest;
using engine::HttpResponse;
using testsupport::TempDir;
using testsupport::TestHttpServer;
using testsupport::writeFile;

// One delegate call as it arrived: which of the two methods was called, a copy of the response,
// and the thread it came in on.
struct Report {
  bool completed = false;
  HttpResponse response;
  std::thread::id thread;
};

// Writes through plain pointers into a vector and a counter owned by the test, so both must
// outlive it. The counter shows when, and how often, a delegate given away with adoptDelegate() is
// destroyed; the fixture's own delegate has none.
class RecordingDelegate : public engine::HttpRequestDelegate {
 public:
  explicit RecordingDelegate(std::vector<Report>* reports, int* destroyed = nullptr)
      : reports_(reports), destroyed_(destroyed) {}
  ~RecordingDelegate() override {
    if (destroyed_) ++*destroyed_;
  }
  void requestCompleted(HttpRequest*, const HttpResponse& response) override {
    reports_->push_back({true, response, std::this_thread::get_id()});
  }
  void requestFailed(HttpRequest*, const HttpResponse& response) override {
    reports_->push_back({false, response, std::this_thread::get_id()});
  }

 private:
  std::vector<Report>* reports_;
  int* destroyed_;
};

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(root_.path() + "hello.txt", "hello world");
    writeFile(root_.path() + "big.bin", std::string(300000, 'b'));
    ASSERT_TRUE(server_.running());
  }
  void TearDown() override {
    // Stops the transfers while the delegate and the server still exist, since the fixture's
    // members are destroyed only after TearDown. The pool is cleared next, to drop the references
    // it still holds.
    HttpRequest::shutdown();
    engine::AutoreleasePool::instance().clear();
  }

  // Runs frames until no request is pending (or a generous limit passes, so a fault fails
  // the test instead of hanging it).
  void runFramesUntilIdle() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (HttpRequest::pendingCount() > 0 && std::chrono::steady_clock::now() < limit) {
      // Reports are handed out by the frame step, so sleeping alone would not deliver them. The
      // short sleep gives the transfers time without spinning.
      engine::Director::getInstance()->mainLoop(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The delegate is passed as a plain pointer and stays owned by the caller. The check is an
  // EXPECT because an ASSERT returns without a value, which this function cannot do.
  HttpRequest* start(const std::string& url, engine::HttpRequestDelegate* delegate) {
    HttpRequest* request = HttpRequest::create(url, delegate);
    EXPECT_TRUE(request->start());
    return request;
  }

  TempDir root_;
  // Built after root_, whose path it needs, and destroyed before it. The order of these members
  // matters in the same way for delegate_, which points at reports_.
  TestHttpServer server_{root_.path()};
  std::vector<Report> reports_;
  RecordingDelegate delegate_{&reports_};
};

TEST_F(HttpRequestTest, GetReportsOnceOnTheMainThreadFromTheFrameStep) {
  start(server_.url("/hello.txt"), &delegate_);
  // Nothing is reported outside the frame step, even once the answer is out.
  server_.waitForLog(1);
  EXPECT_TRUE(reports_.empty());
  runFramesUntilIdle();
  // Five more frames after the request is done would bring out a second report.
  for (int i = 0; i < 5; ++i) engine::Director::getInstance()->mainLoop(1.0f / 60);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_TRUE(reports_[0].completed);
  EXPECT_EQ(reports_[0].thread, std::this_thread::get_id());
  EXPECT_EQ(reports_[0].response.status, 200);
  EXPECT_EQ(reports_[0].response.errorCode, 0);
  EXPECT_EQ(reports_[0].response.body, "hello world");
}

// A 404 or 500 is still a full answer from the server, so it arrives through requestCompleted()
// with errorCode left to the transfer itself. Callers have to look at status to tell success from
// an HTTP error.
TEST_F(HttpRequestTest, HttpErrorStatusesAreCompletedResponses) {
  server_.setRules(R"({"/gone": {"behaviour": "status", "status": 404},
                       "/broken": {"behaviour": "status", "status": 500}})");
  start(server_.url("/gone"), &delegate_);
  start(server_.url("/broken"), &delegate_);
  runFramesUntilIdle();
  ASSERT_EQ(reports_.size(), 2u);
  std::vector<long> statuses;
  for (const Report& report : reports_) {
    EXPECT_TRUE(report.completed);
    statuses.push_back(report.response.status);
  }
  // The two requests run side by side and may finish in either order.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<long>{404, 500}));
}

TEST_F(HttpRequestTest, FailuresCarryAnErrorCodeAndMessage) {
  writeFile(root_.path() + "cut.bin", std::string(100000, 'c'));
  writeFile(root_.path() + "reset.bin", std::string(100000, 'r'));
  server_.setRules(R"({"/cut.bin": {"behaviour": "truncate"}, "/reset.bin": {"behaviour": "reset"},
                       "/hang": {"behaviour": "hang"}})");
  const char* paths[] = {"/cut.bin", "/reset.bin", "/hang"};
  for (const char* path : paths) {
    HttpRequest* request = HttpRequest::create(server_.url(path), &delegate_);
    // Keeps the path that never answers from holding the test up; it ends as a failure after a
    // second.
    request->setTimeout(1);
    ASSERT_TRUE(request->start());
  }
  // Too large for its cap.
  HttpRequest* capped = HttpRequest::create(server_.url("/big.bin"), &delegate_);
  // big.bin has 300000 bytes, so the cap of 1000 is passed early in the body.
  capped->setMaxResponseBytes(1000);
  ASSERT_TRUE(capped->start());
  // Nobody listens on this port.
  testsupport::RefusedPort refused;
  start(refused.url("/x"), &delegate_);
  // Only http and https are fetched.
  start("file:///etc/hostname", &delegate_);
  runFramesUntilIdle();
  // Three paths, the capped request, the refused port and the file URL make six. The last two also
  // start successfully: their failure comes as a report, not as a false from start().
  ASSERT_EQ(reports_.size(), 6u);
  for (const Report& report : reports_) {
    EXPECT_FALSE(report.completed);
    EXPECT_NE(report.response.errorCode, 0);
    EXPECT_FALSE(report.response.errorMessage.empty());
    // A failed request hands over no partial body, even where the server had begun to send one.
    EXPECT_TRUE(report.response.body.empty());
  }
}

TEST_F(HttpRequestTest, PostSendsItsBody) {
  std::string body;
  long status = 0;
  HttpRequest* request = HttpRequest::create(server_.url("/hello.txt"));
  request->setMethod("POST");
  request->setBody(std::string(5000, 'p'));
  // The callback writes to locals by reference, which works because the frames below run it before
  // the test returns.
  request->setCallback([&](HttpRequest*, const HttpResponse& response) {
    status = response.status;
    body = response.body;
  });
  ASSERT_TRUE(request->start());
  runFramesUntilIdle();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "hello world");
  auto log = server_.waitForLog(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  // The answer is the same file a GET would bring, so only the server's log proves that the 5000
  // bytes were sent.
  EXPECT_EQ(log[0].requestBody, 5000);
}

TEST_F(HttpRequestTest, StartRefusesUnknownMethodsAndSecondStarts) {
  HttpRequest* request = HttpRequest::create(server_.url("/hello.txt"), &delegate_);
  request->setMethod("DELETE");
  // An unknown method is refused here and not in setMethod(). The refusal leaves the request
  // unstarted, so it can be given another method and started after all; once running, it refuses a
  // further start.
  EXPECT_FALSE(request->start());
  request->setMethod("GET");
  EXPECT_TRUE(request->start());
  EXPECT_FALSE(request->start());
  runFramesUntilIdle();
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(HttpRequestTest, CancelledRequestNeverReportsAndFreesItsDelegateOnce) {
  server_.setRules(R"({"/slow": {"behaviour": "slow", "delay": 0.3}})");
  int destroyed = 0;
  HttpRequest* request = HttpRequest::create(server_.url("/slow"));
  request->adoptDelegate(std::make_unique<RecordingDelegate>(&reports_, &destroyed));
  // Frames drain the autorelease pool, so this extra reference keeps the request alive to be
  // examined after the cancel. The release() at the end balances it.
  request->retain();
  ASSERT_TRUE(request->start());
  engine::Director::getInstance()->mainLoop(1.0f / 60);
  request->cancel();
  // The adopted delegate is freed inside cancel() itself, not when the late answer comes in.
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(request->isRunning());
  request->cancel();  // again: nothing more
  EXPECT_EQ(HttpRequest::pendingCount(), 0u);
  // The answer arrives after the cancel and is dropped.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < until) {
    engine::Director::getInstance()->mainLoop(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(request->getReferenceCount(), 1u);  // ours only: the frames drained the pool
  request->release();
}

TEST_F(HttpRequestTest, AdoptedDelegateIsFreedRightAfterItsReport) {
  int destroyed = 0;
  HttpRequest* request = HttpRequest::create(server_.url("/hello.txt"));
  request->adoptDelegate(std::make_unique<RecordingDelegate>(&reports_, &destroyed));
  ASSERT_TRUE(request->start());
  runFramesUntilIdle();
  EXPECT_EQ(reports_.size(), 1u);
  // The request is finished and its delegate already gone, with no explicit release by the test.
  EXPECT_EQ(destroyed, 1);

  // A request that never ran frees its delegate with itself.
  HttpRequest* idle = HttpRequest::create(server_.url("/hello.txt"));
  idle->adoptDelegate(std::make_unique<RecordingDelegate>(&reports_, &destroyed));
  // Only the pool refers to the idle request, so clearing it destroys the request and its
  // delegate, and the count goes from 1 to 2.
  engine::AutoreleasePool::instance().clear();
  EXPECT_EQ(destroyed, 2);
}

TEST_F(HttpRequestTest, ReportMayDropTheLastReferenceAndCancelOthers) {
  server_.setRules(R"({"/slow": {"behaviour": "slow", "delay": 0.5}})");
  HttpRequest* owned = HttpRequest::create(server_.url("/hello.txt"));
  owned->retain();
  engine::AutoreleasePool::instance().clear();  // ours is now the only reference
  HttpRequest* slow = HttpRequest::create(server_.url("/slow"), &delegate_);
  ASSERT_TRUE(slow->start());
  int calls = 0;
  // The quick file answers well before the 0.5 second delay of the slow one. The callback then
  // cancels another request and drops its own last reference in the middle of a frame step, so the
  // step must cope with both while it hands out reports.
  owned->setCallback([&](HttpRequest* self, const HttpResponse&) {
    ++calls;
    slow->cancel();
    self->release();  // the caller's last reference; the request must survive its own report
  });
  ASSERT_TRUE(owned->start());
  runFramesUntilIdle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(HttpRequestTest, ManyConcurrentRequestsEachReportExactlyOnce) {
  constexpr int kRequests = 24;
  // A counter per request, because a total of 24 could hide one request reporting twice and
  // another not at all.
  std::vector<int> calls(kRequests, 0);
  for (int i = 0; i < kRequests; ++i) {
    // Every third index, starting at 0, asks for a file that does not exist: 8 of the 24. Error
    // answers thus mix with good ones and must be reported just as often.
    HttpRequest* request = HttpRequest::create(server_.url(i % 3 ? "/hello.txt" : "/missing"));
    request->setCallback([&calls, i](HttpRequest*, const HttpResponse&) { ++calls[i]; });
    ASSERT_TRUE(request->start());
  }
  runFramesUntilIdle();
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(calls[i], 1) << i;
  EXPECT_EQ(server_.waitForLog(kRequests).size(), static_cast<size_t>(kRequests));
}

TEST_F(HttpRequestTest, DribblingServersHoldNoOtherRequestBack) {
  // Five transfers that would take many minutes, then a quick one to the same server and one
  // to the same server under another host name: both are answered while the slow ones run.
  server_.setRules(R"({"/big.bin": {"behaviour": "trickle", "chunk": 10, "delay": 0.5}})");
  // At 10 bytes every half second the 300000 bytes need 15000 seconds, over four hours, so none of
  // these can finish during the test.
  for (int i = 0; i < 5; ++i) start(server_.url("/big.bin"), &delegate_);
  std::vector<long> quick;
  for (const std::string& url :
       {server_.url("/hello.txt"),
        "http://localhost:" + std::to_string(server_.port()) + "/hello.txt"}) {
    HttpRequest* request = HttpRequest::create(url);
    request->setCallback(
        [&quick](HttpRequest*, const HttpResponse& response) { quick.push_back(response.status); });
    ASSERT_TRUE(request->start());
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // runFramesUntilIdle() would wait for the slow transfers too, up to its time limit, so this loop
  // stops as soon as both quick answers are in. TearDown cancels the rest.
  while (quick.size() < 2 && std::chrono::steady_clock::now() < limit) {
    engine::Director::getInstance()->mainLoop(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(quick, (std::vector<long>{200, 200}));
  EXPECT_TRUE(reports_.empty()) << "the slow transfers are still running";
}

TEST_F(HttpRequestTest, TransfersUnderTheLowSpeedLimitAreAborted) {
  // Set before the request starts. The trickle below brings 10 bytes every 0.2 seconds, about 50 a
  // second, far under the limit of 1000.
  testsupport::ScopedLowSpeedLimit limit(1000, 1);
  server_.setRules(R"({"/big.bin": {"behaviour": "trickle", "chunk": 10, "delay": 0.2}})");
  start(server_.url("/big.bin"), &delegate_);
  runFramesUntilIdle();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_FALSE(reports_[0].completed);
  // Being too slow counts as a timeout, though no setTimeout() was called on the request.
  EXPECT_TRUE(reports_[0].response.timedOut()) << reports_[0].response.errorMessage;
}

TEST_F(HttpRequestTest, ShutdownCancelsWhatIsRunning) {
  server_.setRules(R"({"/hang": {"behaviour": "hang"}})");
  start(server_.url("/hang"), &delegate_);
  start(server_.url("/hang"), &delegate_);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the server has seen both requests, so that shutdown() meets transfers under way.
  // No frames are run here: transfers advance without them, and only the reports need the frame
  // step.
  while (server_.countRequests("/hang") < 2 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  ASSERT_EQ(server_.countRequests("/hang"), 2u);
  HttpRequest::shutdown();  // returns although the server never answers
  EXPECT_EQ(HttpRequest::pendingCount(), 0u);
  // A report left over from before the shutdown would come out in this frame.
  engine::Director::getInstance()->mainLoop(1.0f / 60);
  EXPECT_TRUE(reports_.empty());
  // Requests work again afterwards.
  start(server_.url("/hello.txt"), &delegate_);
  runFramesUntilIdle();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_TRUE(reports_[0].completed);
}

}  // namespace
