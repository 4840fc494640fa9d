// CreateMulvPath / createDirectory: level-by-level creation, its standard-output lines, result 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "DirectoryUtils.h"
#include "tests/support/http/TestPackage.h"

namespace {

using testsupport::TempDir;

// Runs `body` with the working directory set to `dir`, then goes back.
template <typename Body>
void inDirectory(const std::string& dir, Body body) {
  // The working directory belongs to the whole process, so it is remembered here for the tests
  // that follow.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // A failed ASSERT inside the body returns from the lambda alone, so the directory is still
  // restored.
  body();
  std::filesystem::current_path(previous);
}

TEST(CreateMulvPath, CreatesEachLevelInOrderAndReturnsOneTwice) {
  TempDir dir;
  inDirectory(dir.path(), [] {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateMulvPath("a/b/c"), 1);
    // The number in a level line is the position of the slash that ends the level, not a count:
    // "a/b/c" has slashes at 1 and 3. The last level has no slash after it and gets a line of its
    // own.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "字符串a/b/c长度=5\n"
              "创建第1级目录 p=[a]\n"
              "创建第3级目录 p=[a/b]\n"
              "最后一级目录=a/b/c!!!!!!!\n");
    EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
    struct stat st;
    ASSERT_EQ(::stat("a/b", &st), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the expected mode is 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);

    testing::internal::CaptureStdout();
    // Levels that exist print nothing, so a repeated call leaves just the length line.
    EXPECT_EQ(createDirectory("a/b/c"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "字符串a/b/c长度=5\n");
  });
}

TEST(CreateMulvPath, TrailingSlashAndAbsolutePaths) {
  TempDir dir;
  const std::string path = dir.path() + "x/y/";
  testing::internal::CaptureStdout();
  EXPECT_EQ(CreateMulvPath(path.c_str()), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "x/y"));
  // The levels that already existed (/tmp, the temporary directory) print nothing.
  const std::string created =
      "创建第" + std::to_string(dir.path().size() + 3) + "级目录 p=[" + dir.path() + "x/y]\n";
  // dir.path() ends in a slash, so the slash after "x/y" lies at its size + 3: a 10-character path
  // puts it at 13.
  EXPECT_NE(out.find(created), std::string::npos) << out;
  EXPECT_EQ(out.find("/tmp]"), std::string::npos) << out;
  EXPECT_EQ(out.find("最后一级目录"), std::string::npos) << out;  // the whole path exists by then
}

TEST(CreateMulvPath, PathsLongerThanFiveHundredCharactersWork) {
  TempDir dir;
  std::string path = dir.path();
  // Ten levels of 7 characters and seventy of 8 make 630, so the path passes 600 however short the
  // temporary directory's name is.
  for (int i = 0; i < 80; ++i) path += "level" + std::to_string(i) + "/";
  path += "end";
  ASSERT_GT(path.size(), 600u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(createDirectory(path.c_str()), 1);
  // Ends the capture; the text itself is not checked.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// The result is 1 even when nothing was created, so it cannot serve as a success flag; a caller
// has to look for the directory itself.
TEST(CreateMulvPath, FailuresAndEmptyPathsStillReturnOne) {
  TempDir dir;
  testsupport::writeFile(dir.path() + "file", "a file, not a directory");
  testing::internal::CaptureStdout();
  // "file" is a regular file, so no directory can be made below it.
  EXPECT_EQ(CreateMulvPath((dir.path() + "file/sub").c_str()), 1);
  EXPECT_EQ(CreateMulvPath(""), 1);
  EXPECT_EQ(CreateMulvPath(nullptr), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("字符串长度=0\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "file/sub"));
}

}  // namespace
