/*
 * Exercises the key-value store through real files: values go in through the singleton, which is
 * then destroyed so that the next read has to come from disk. The fixture gives each test its own
 * writable directory and captures the log, so a clean round trip can be shown to be silent and
 * damage or a failed save to be reported. The log sink, the writable path, the rename hook and
 * both singletons are process-wide, so they are put back after each test. One test forks a child
 * and kills it in mid-save.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"

using engine::UserDefault;

namespace {

class UserDefaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = engine::setLogSink([this](const std::string& l) { lines.push_back(l); });
    engine::FileUtils::getInstance()->setWritablePath(dir.path());
  }
  // The hook is static and would outlive the store. The sink goes back last because it captures
  // this fixture, and anything logged while the singletons go still needs `lines` alive.
  void TearDown() override {
    UserDefault::setBeforeRenameHook(nullptr);
    UserDefault::destroyInstance();
    engine::FileUtils::destroyInstance();
    engine::setLogSink(previous_);
  }
  // Forgets what is in memory, so the next read comes from the file.
  UserDefault* reloaded() {
    UserDefault::destroyInstance();
    return UserDefault::getInstance();
  }

  TempDir dir;
  std::vector<std::string> lines;

 private:
  engine::LogSink previous_;
};

TEST_F(UserDefaultTest, ValuesSurviveAReloadWhateverTheirCharacters) {
  // The characters with a meaning in the file format are all here, in keys as well as values: '='
  // splits a line, a leading '#' marks a comment, a newline ends the entry and a backslash starts
  // an escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "value"},
      {"版本", "第二版"},
      {"a=b", "c=d"},
      {"multi\nline", "one\r\ntwo\n"},
      {"back\\slash", "\\n is not a newline"},
      {"empty", ""},
      {"#hash first", "#value"},
      {"##", "#"},
      {"\\#", "\\#"},
      {"a#b", "="},
  };
  UserDefault* store = UserDefault::getInstance();
  for (const auto& kv : cases) store->setStringForKey(kv.first.c_str(), kv.second);
  store->setIntegerForKey("version", -42);
  store = reloaded();
  // The "<absent>" default tells a stored empty string from a lost key.
  for (const auto& kv : cases)
    EXPECT_EQ(store->getStringForKey(kv.first.c_str(), "<absent>"), kv.second) << kv.first;
  EXPECT_EQ(store->getIntegerForKey("version"), -42);
  EXPECT_EQ(store->getStringForKey("nothing", "fallback"), "fallback");
  EXPECT_TRUE(lines.empty());
}

TEST_F(UserDefaultTest, IntegersFallBackToTheDefaultWhenTheTextIsNotOne) {
  UserDefault* store = UserDefault::getInstance();
  store->setStringForKey("word", "12abc");
  // Beyond 2147483647, so it yields the default 7 and is not clamped or wrapped.
  store->setStringForKey("huge", "99999999999999");
  store->setStringForKey("blank", "");
  store->setIntegerForKey("max", 2147483647);
  EXPECT_EQ(store->getIntegerForKey("word", 7), 7);
  EXPECT_EQ(store->getIntegerForKey("huge", 7), 7);
  EXPECT_EQ(store->getIntegerForKey("blank", 7), 7);
  EXPECT_EQ(store->getIntegerForKey("absent", 7), 7);
  EXPECT_EQ(store->getIntegerForKey("max", 7), 2147483647);
  EXPECT_EQ(store->getStringForKey("max"), "2147483647");
}

// The child process is killed after the new file is written and synced but before it is
// renamed into place: the store must still hold the old state, whole.
TEST_F(UserDefaultTest, AKillBetweenWriteAndRenameLeavesTheOldFileWhole) {
  UserDefault* store = UserDefault::getInstance();
  store->setStringForKey("level", "old");
  store->setIntegerForKey("gold", 100);
  // The child sends one byte from inside the hook and the parent blocks until it arrives, so the
  // kill lands between write and rename without any sleeping.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    UserDefault::setBeforeRenameHook([&] {
      char byte = 1;
      // _exit skips destructors; the child's copy of `dir` would otherwise delete the directory
      // that the parent still checks.
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      for (;;) ::pause();  // killed here
    });
    UserDefault::getInstance()->setStringForKey("level", "new");
    ::_exit(2);  // the hook never returns
  }
  ::close(ready[1]);
  char byte = 0;
  // With the parent's write end closed, a child that dies early makes this read return 0 and fail
  // instead of hanging.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_TRUE(dir.exists("UserDefault.txt.tmp"));  // the new file that never made it
  // Memory in the parent holds "old" anyway; only a reload shows what the file holds.
  store = reloaded();
  EXPECT_EQ(store->getStringForKey("level"), "old");
  EXPECT_EQ(store->getIntegerForKey("gold"), 100);
  // The next save replaces the stale temporary file and goes through.
  store->setStringForKey("level", "newer");
  EXPECT_FALSE(dir.exists("UserDefault.txt.tmp"));
  EXPECT_EQ(reloaded()->getStringForKey("level"), "newer");
  EXPECT_EQ(reloaded()->getIntegerForKey("gold"), 100);
}

TEST_F(UserDefaultTest, DamagedLinesAreSkippedWithALogLineAndTheRestIsKept) {
  dir.write("UserDefault.txt",
            "# engine settings 1\ngood=1\nno equals sign\n=no key\nbad\\escape=2\n"
            "# a comment=3\nalso=fine");
  UserDefault* store = UserDefault::getInstance();
  EXPECT_EQ(store->getIntegerForKey("good"), 1);
  EXPECT_EQ(store->getStringForKey("# a comment", "<absent>"), "<absent>");
  EXPECT_EQ(store->getStringForKey("also"), "fine");
  int skipped = 0;
  for (const auto& line : lines) skipped += line.find("skipping bad line") != std::string::npos;
  // The three are the line without '=', the one with an empty key and the one with the unknown
  // escape \e. The comment is not counted, and the last entry counts without a newline.
  EXPECT_EQ(skipped, 3);
}

TEST_F(UserDefaultTest, AStoreThatCannotBeWrittenKeepsValuesInMemoryAndSaysSo) {
  engine::FileUtils::getInstance()->setWritablePath(dir.path() + "no/such/dir");
  UserDefault* store = UserDefault::getInstance();
  store->setStringForKey("k", "v");
  EXPECT_EQ(store->getStringForKey("k"), "v");
  EXPECT_FALSE(store->flush());
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("cannot create"), std::string::npos);
}

TEST_F(UserDefaultTest, AMovedWritableDirectoryIsReadFromItsNewPlace) {
  UserDefault* store = UserDefault::getInstance();
  store->setStringForKey("where", "first");
  dir.mkdir("second");
  engine::FileUtils::getInstance()->setWritablePath(dir.path() + "second");
  // The same instance notices the changed path: no reload is needed for it to drop the values of
  // the old directory.
  EXPECT_EQ(store->getStringForKey("where", "<absent>"), "<absent>");
  store->setStringForKey("where", "second");
  EXPECT_EQ(UserDefault::getFilePath(), dir.path() + "second/UserDefault.txt");
  engine::FileUtils::getInstance()->setWritablePath(dir.path());
  EXPECT_EQ(store->getStringForKey("where"), "first");
}

}  // namespace
