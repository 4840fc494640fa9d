/*
 * Builds two small folders with overlapping names in a temporary directory and checks which file a
 * relative name resolves to. SetUp makes that directory the resource root, and each test then
 * chooses its own search paths. Log lines are collected so that tests can tell silent success from
 * a reported failure. TearDown destroys the shared instance, so each test starts from default
 * paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"

using engine::FileUtils;

namespace {

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda writes into a member of this fixture, so it may not stay installed after
    // TearDown.
    previous_ = engine::setLogSink([this](const std::string& l) { lines.push_back(l); });
    files = FileUtils::getInstance();
    root = dir.path();
    dir.write("a/f.txt", "from a");
    dir.write("b/f.txt", "from b");
    dir.write("b/only_b.txt", "b only");
    dir.write("b/d.txt", "a file");
    dir.mkdir("a/d.txt");  // a directory with a file's name is not a hit
    // Relative search paths are taken from here, so "a/" means root + "a/".
    files->setResourceRootPath(root);
  }
  void TearDown() override {
    FileUtils::destroyInstance();
    engine::setLogSink(previous_);
  }

  TempDir dir;
  std::string root;
  FileUtils* files = nullptr;
  std::vector<std::string> lines;

 private:
  engine::LogSink previous_;
};

TEST_F(FileUtilsTest, SearchPathsResolveInOrderAndSkipDirectories) {
  // Before any call the list holds one empty entry, which stands for the resource root itself.
  EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{""}));
  // A missing separator is added before duplicates are dropped: "a" and "a/" both become "a/", and
  // the first one keeps its place.
  files->setSearchPaths({"a", "b/", "a/"});
  EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{"a/", "b/"}));
  EXPECT_EQ(files->fullPathForFilename("f.txt"), root + "a/f.txt");
  EXPECT_EQ(files->fullPathForFilename("only_b.txt"), root + "b/only_b.txt");
  // The entry under "a/" is a directory, so the search goes on to "b/".
  EXPECT_EQ(files->fullPathForFilename("d.txt"), root + "b/d.txt");
  files->setSearchPaths({"b", "a"});
  EXPECT_EQ(files->fullPathForFilename("f.txt"), root + "b/f.txt");
  // Front insertion (the update puts the writable directories first); no duplicates.
  files->addSearchPath("a", true);
  // A path already in the list keeps its place, even when front insertion is asked for.
  EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{"b/", "a/"}));
  files->setSearchPaths({"b"});
  files->addSearchPath(root + "a", true);
  // An absolute path is kept as it is and not joined to the root.
  EXPECT_EQ(files->getSearchPaths(), (std::vector<std::string>{root + "a/", "b/"}));
  EXPECT_EQ(files->fullPathForFilename("f.txt"), root + "a/f.txt");
  files->addSearchPath("c");
  EXPECT_EQ(files->getSearchPaths().back(), "c/");
}

TEST_F(FileUtilsTest, AbsoluteAndMissingNamesComeBackAsGiven) {
  files->setSearchPaths({"a", "b"});
  EXPECT_EQ(files->fullPathForFilename("/no/such/file.png"), "/no/such/file.png");
  // A miss returns the name unchanged, so the result alone does not tell whether the file was
  // found; isFileExist does.
  EXPECT_EQ(files->fullPathForFilename("missing.png"), "missing.png");
  EXPECT_EQ(files->fullPathForFilename(""), "");
  EXPECT_FALSE(files->isFileExist("missing.png"));
  EXPECT_FALSE(files->isFileExist(""));
  EXPECT_FALSE(files->isFileExist("d.txt/"));
  EXPECT_TRUE(files->isFileExist("only_b.txt"));
  EXPECT_TRUE(files->isFileExist(root + "a/f.txt"));
  EXPECT_FALSE(files->isFileExist(root + "a/d.txt"));
}

TEST_F(FileUtilsTest, ReadsWholeFilesWithEmbeddedZerosAndLogsWhatItCannotRead) {
  std::string binary("PK\0\x03\xff\n", 6);
  dir.write("a/blob.bin", binary);
  files->setSearchPaths({"a"});
  EXPECT_EQ(files->getStringFromFile("blob.bin"), binary);
  std::vector<unsigned char> data = files->getDataFromFile("blob.bin");
  EXPECT_EQ(std::string(data.begin(), data.end()), binary);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(files->getStringFromFile("absent.txt"), "");
  // Reading a directory gives no data and a log line, like a missing file, which makes two lines
  // with the read above.
  EXPECT_TRUE(files->getDataFromFile(root + "a/d.txt").empty());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("absent.txt"), std::string::npos);
}

TEST_F(FileUtilsTest, TheWritablePathAlwaysEndsInASeparator) {
  std::string initial = files->getWritablePath();
  // Stops the test here because back() on an empty string is undefined.
  ASSERT_FALSE(initial.empty());
  EXPECT_EQ(initial.back(), '/');
  files->setWritablePath(root + "data");
  EXPECT_EQ(files->getWritablePath(), root + "data/");
  // The root already ends in a separator, so a second one must not be added.
  files->setWritablePath(root);
  EXPECT_EQ(files->getWritablePath(), root);
}

}  // namespace
