// DirectorySwap: both ways of putting a staged tree in place, and the recovery after a crash
// between the two renames.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/network/DirectorySwap.h"
#include "tests/support/http/TestPackage.h"

namespace {

using engine::DirectorySwap;
using testsupport::pathExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

TEST(DirectorySwap, BothMethodsPutTheStagedTreeInPlace) {
  for (DirectorySwap::Method method :
       {DirectorySwap::Method::kBest, DirectorySwap::Method::kTwoRenames}) {
    SCOPED_TRACE(method == DirectorySwap::Method::kBest ? "best" : "two renames");
    // A new directory for each method, so the second pass does not find the tree the first one put
    // in place.
    TempDir dir;
    const std::string target = dir.path() + "tmpdir", staged = dir.path() + "tmpdir.staging",
                      backup = dir.path() + "tmpdir.old";
    std::filesystem::create_directories(target + "/res");
    std::filesystem::create_directories(staged + "/res");
    writeFile(target + "/res/a.txt", "old");
    writeFile(staged + "/res/a.txt", "new");
    std::string why;
    ASSERT_TRUE(DirectorySwap::replace(staged, target, backup, &why, method)) << why;
    EXPECT_EQ(readFile(target + "/res/a.txt"), "new");
    // A backup left behind after success would look like the trace of an interrupted swap.
    EXPECT_FALSE(pathExists(backup));
    // A staged tree that is not there leaves the target alone.
    EXPECT_FALSE(DirectorySwap::replace(dir.path() + "missing", target, backup, &why,
                                        DirectorySwap::Method::kTwoRenames));
    EXPECT_FALSE(why.empty());
    // A failed replace must leave a working target, so the content from the successful swap is
    // still there.
    EXPECT_EQ(readFile(target + "/res/a.txt"), "new");
  }
}

// The target decides what a leftover backup means. If the target is missing, the swap stopped
// between the renames, so the backup is moved back and recover() returns true. If the target
// exists, the new tree is already in place, so the backup is deleted and the result is false.
TEST(DirectorySwap, RecoverPutsTheBackupBackOnlyWhereTheTargetIsGone) {
  struct Case {
    const char* what;
    bool targetHasFiles;
    bool restored;
  } cases[] = {{"crash between the renames", false, true},
               {"crash after the second rename", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.path() + "tmpdir", backup = dir.path() + "tmpdir.old";
    // The comma operator creates the backup directory first and then yields the file name, so the
    // directory exists by the time writeFile() runs.
    writeFile((std::filesystem::create_directories(backup), backup + "/a.txt"), "previous");
    if (c.targetHasFiles) {
      std::filesystem::create_directories(target);
      writeFile(target + "/a.txt", "current");
    }
    EXPECT_EQ(DirectorySwap::recover(target, backup), c.restored);
    EXPECT_EQ(readFile(target + "/a.txt"), c.restored ? "previous" : "current");
    EXPECT_FALSE(pathExists(backup));
  }
}

}  // namespace
