/*
 * Captures log output through a replaced sink or through redirected stdout, then compares the
 * lines, their order and their number with what was sent. A test that installs a sink puts the
 * earlier one back before its vector of lines goes out of scope, because the sink lambda writes to
 * that vector by reference. Results are checked after the sink is restored, so a failing check
 * cannot log into it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"

namespace {

TEST(Log, FormatsLongUtf8LinesIntoTheSink) {
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  // Long enough to show up a line cut to a small fixed buffer: lines[1] must equal all 2000
  // characters.
  std::string longText(2000, 'x');
  engine::log("%s %d", "状态", 3);
  engine::log("%s", longText.c_str());
  ENGINE_ASSERT(1 == 2, "numbers differ");
  // A condition that holds adds no line, so these four calls leave three.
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
  // The workers write into the local vector through the sink, so they must end before the sink is
  // swapped and the vector read.
  for (auto& th : threads) th.join();
  engine::setLogSink(previous);
  // 4 threads times 200 lines. The sink takes no lock of its own, so the count depends on log
  // calling it for one line at a time.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("thread ", 0), 0u);
}

TEST(Log, ASinkThatLogsDoesNotDeadlock) {
  std::vector<std::string> lines;
  auto previous = engine::setLogSink([&](const std::string& l) {
    lines.push_back(l);
    // The nested line must go to stdout and not back into the sink, so the vector holds "outer"
    // alone.
    if (l == "outer") engine::log("from inside the sink");
  });
  testing::internal::CaptureStdout();
  engine::log("outer");
  std::string stdoutText = testing::internal::GetCapturedStdout();
  engine::setLogSink(previous);
  EXPECT_EQ(lines, std::vector<std::string>{"outer"});
  EXPECT_EQ(stdoutText, "from inside the sink\n");
}

long bytesWrittenToStdout() {
  // Whatever stdio still buffers is pushed out first, so the file size counts it. CaptureStdout
  // points descriptor 1 at a file, which gives fstat a meaningful size; -1 marks a failure, apart
  // from a true 0.
  std::fflush(stdout);
  struct stat st {};
  return ::fstat(1, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(Log, BatchedOutputKeepsItsOrderAndIsWrittenWhenTheLastBatchCloses) {
  const std::string longLine(100, 'x');
  std::string expected;
  testing::internal::CaptureStdout();
  long writtenInside = -1;
  {
    engine::OutputBatch outer;
    {
      engine::OutputBatch inner;
      engine::log("one");
      engine::writeOutput("0a 0b \n", 7);
      expected += "one\n0a 0b \n";
    }
    engine::log("two");
    expected += "two\n";
    // The inner batch has closed but the outer one is open, so nothing may have been written yet.
    writtenInside = bytesWrittenToStdout();
    // More than the gathering buffer holds: written out early, still in order.
    for (int i = 0; i < 1000; ++i) {
      engine::log("%d %s", i, longLine.c_str());
      engine::writeOutput("ff \n", 4);
      expected += std::to_string(i) + " " + longLine + "\nff \n";
    }
  }
  engine::log("three");
  expected += "three\n";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(writtenInside, 0);
  EXPECT_EQ(out, expected);
}

TEST(Log, SilencedLinesAreDroppedUntilTheSinkIsPutBack) {
  std::vector<std::string> lines;
  auto original = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  testing::internal::CaptureStdout();
  auto capturing = engine::silenceLog();
  engine::log("dropped %d", 1);
  // silenceLog handed back the capturing sink, and installing it again ends the silence.
  engine::setLogSink(capturing);
  engine::log("kept %d", 2);
  const std::string out = testing::internal::GetCapturedStdout();
  engine::setLogSink(original);
  EXPECT_EQ(lines, std::vector<std::string>{"kept 2"});
  EXPECT_EQ(out, "");
}

}  // namespace
