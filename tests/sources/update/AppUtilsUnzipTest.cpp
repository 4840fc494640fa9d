// AppUtils::unzipPkg: the unpacking the scripts call, with its log lines and results.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppUtils.h"
#include "engine/base/Log.h"
#include "tests/support/http/TestPackage.h"

namespace {

using testsupport::pathExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeZip;

// Writes small archives into a temporary directory, unpacks them with AppUtils::unzipPkg and
// checks the result, the files on disk and the log. SetUp puts in a log sink that fills lines_,
// and unzip() captures standard output around the call, so a test sets up archive_ first and reads
// both afterwards. A result of 1 means the archive was worked through, even if entries were
// skipped; 0 means it could not be opened or an entry failed.
class UnzipPkgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });
    // One level below the temporary directory, so an entry that climbs out with "../" would land
    // in dir_, where the tests can look for it. The archive lies beside the destination, which
    // therefore starts empty.
    destination_ = dir_.path() + "x/";
    std::filesystem::create_directories(destination_);
    archive_ = dir_.path() + "pkg.zip";
  }
  void TearDown() override { engine::setLogSink(previous_); }

  int unzip() {
    testing::internal::CaptureStdout();  // createDirectory reports each level it makes
    int result = AppUtils::unzipPkg(destination_.c_str(), archive_.c_str());
    stdout_ = testing::internal::GetCapturedStdout();
    return result;
  }

  TempDir dir_;
  std::string destination_, archive_, stdout_;
  std::vector<std::string> lines_;
  engine::LogSink previous_;
};

TEST_F(UnzipPkgTest, DirectoryEntryAndFileUnpackWithBothLogLines) {
  ASSERT_TRUE(writeZip(archive_, {{"a/", ""}, {"a/b.txt", "bee"}}));
  EXPECT_EQ(unzip(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(destination_ + "a"));
  EXPECT_EQ(readFile(destination_ + "a/b.txt"), "bee");
  EXPECT_EQ(lines_, (std::vector<std::string>{"start uncompressing", "end uncompressing"}));
  // The directory entry went through createDirectory.
  EXPECT_NE(stdout_.find("字符串" + destination_ + "a/长度="), std::string::npos) << stdout_;
}

TEST_F(UnzipPkgTest, ArchivesWithoutDirectoryEntriesUnpack) {
  // No entry names a directory, so res/ui/icons/ and scripts/ must be made from the file paths.
  ASSERT_TRUE(writeZip(archive_, {{"res/ui/icons/a.png", "png"}, {"scripts/main.lua", "--"}}));
  EXPECT_EQ(unzip(), 1);
  EXPECT_EQ(readFile(destination_ + "res/ui/icons/a.png"), "png");
  EXPECT_EQ(readFile(destination_ + "scripts/main.lua"), "--");
}

TEST_F(UnzipPkgTest, MissingArchiveLogsAndTouchesNothing) {
  archive_ = dir_.path() + "nothing-here.zip";
  EXPECT_EQ(unzip(), 0);
  // The exact vector also shows that "start uncompressing" is not logged before the archive has
  // been opened.
  EXPECT_EQ(lines_, std::vector<std::string>{"can not open downloaded zip file " + archive_});
  EXPECT_TRUE(std::filesystem::is_empty(destination_));
  EXPECT_EQ(AppUtils::unzipPkg(nullptr, archive_.c_str()), 0);
  EXPECT_EQ(AppUtils::unzipPkg(destination_.c_str(), nullptr), 0);
}

TEST_F(UnzipPkgTest, ZipSlipEntriesAreSkippedAndNothingLandsOutside) {
  // Four ways out of the destination: a parent step, the same with a backslash, an absolute path,
  // and a path that goes down one level and up two.
  ASSERT_TRUE(writeZip(archive_, {{"../slip.txt", "evil"},
                                  {"..\\slip2.txt", "evil"},
                                  {dir_.path() + "abs.txt", "evil"},
                                  {"inside/../../slip3.txt", "evil"},
                                  {"fine.txt", "fine"}}));
  // Skipping an entry is not a failure: the rest is still unpacked and the result stays 1.
  EXPECT_EQ(unzip(), 1);
  EXPECT_EQ(readFile(destination_ + "fine.txt"), "fine");
  for (const char* name : {"slip.txt", "slip2.txt", "abs.txt", "slip3.txt"}) {
    EXPECT_FALSE(pathExists(dir_.path() + name)) << name;
  }
  // Even the first part of the rejected path is not created, so a name has to be judged before its
  // directories are made.
  EXPECT_FALSE(pathExists(destination_ + "inside"));
}

TEST_F(UnzipPkgTest, StopsAtTheFirstFailureKeepingEarlierEntries) {
  // A file where the next entry needs a directory.
  ASSERT_TRUE(writeZip(
      archive_, {{"one.txt", "1"}, {"block", "file"}, {"block/", ""}, {"later.txt", "never"}}));
  // "block" is already a file when "block/" asks for a directory. The call ends there without
  // rolling back, so one.txt stays and later.txt is not reached.
  EXPECT_EQ(unzip(), 0);
  EXPECT_EQ(readFile(destination_ + "one.txt"), "1");
  EXPECT_FALSE(pathExists(destination_ + "later.txt"));
  // back() on an empty vector is undefined, so the test has to stop here if nothing was logged.
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back(), "can not create directory " + destination_ + "block/");
}

}  // namespace
