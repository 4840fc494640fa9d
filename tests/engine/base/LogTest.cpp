#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"

namespace {

TEST(Log, FormatsLongUtf8LinesIntoTheSink) {
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  std::string longText(2000, 'x');
  engine::log("%s %d", "状态", 3);
  engine::log("%s", longText.c_str());
  ENGINE_ASSERT(1 == 2, "numbers differ");
  ENGINE_ASSERT(true, "never shown");
  engine::setLogSink(previous);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "状态 3");
  EXPECT_EQ(lines[1], longText);
  EXPECT_EQ(lines[2], "Assert failed: numbers differ");
}

TEST(Log, LinesFromManyThreadsArriveWhole) {
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) engine::log("thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  engine::setLogSink(previous);
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("thread ", 0), 0u);
}

TEST(Log, ASinkThatLogsDoesNotDeadlock) {
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) {
    lines.push_back(l);
    if (l == "outer") engine::log("from inside the sink");
  });
  testing::internal::CaptureStdout();
  engine::log("outer");
  std::string stdoutText = testing::internal::GetCapturedStdout();
  engine::setLogSink(previous);
  EXPECT_EQ(lines, std::vector<std::string>{"outer"});
  EXPECT_EQ(stdoutText, "from inside the sink\n");
}

TEST(Log, WithoutASinkLinesGoToThePlatformLog) {
  auto previous = engine::setLogSink({});
  testing::internal::CaptureStdout();
  engine::log("plain %s", "line");
  std::string stdoutText = testing::internal::GetCapturedStdout();
  engine::setLogSink(previous);
  EXPECT_EQ(stdoutText, "plain line\n");
}

}  // namespace
