// ZipUnpacker: entry-name checks and unpacking of good, hostile and damaged archives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/base/Log.h"
#include "engine/network/ZipUnpacker.h"
#include "tests/support/http/TestPackage.h"

namespace {

using engine::ZipUnpacker;
using testsupport::pathExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::writeZip;

// One row of the name table. The third field is read only when accepted is true; for refused rows
// the loop compares the output with its sentinel instead.
struct NameCase {
  const char* name;
  bool accepted;
  const char* relative;  // expected result when accepted
};

// The rows pair near misses. A component is refused when it is exactly two dots, so "..a/b.." and
// "..." pass, while "a/.." fails even though it would only lead back to the destination.
// Backslashes count as separators, both in the returned path and in the refusals, and a drive
// prefix is refused with or without a slash after it.
TEST(ZipUnpackerNames, SafeRelativePathTable) {
  const NameCase cases[] = {
      {"a/b.txt", true, "a/b.txt"},
      {"a/", true, "a/"},
      {"res/graphics/x.png", true, "res/graphics/x.png"},
      {"win\\style\\name.txt", true, "win/style/name.txt"},
      {"..a/b..", true, "..a/b.."},
      {"...", true, "..."},
      {"", false, ""},
      {"/etc/passwd", false, ""},
      {"\\server\\share", false, ""},
      {"..", false, ""},
      {"../x", false, ""},
      {"a/../../x", false, ""},
      {"a/..", false, ""},
      {"a\\..\\..\\x", false, ""},
      {"C:x.txt", false, ""},
      {"c:/windows/x", false, ""},
  };
  for (const NameCase& c : cases) {
    // The sentinel shows whether the output was written: after a refusal the caller's string must
    // be unchanged.
    std::string relative = "untouched";
    EXPECT_EQ(ZipUnpacker::safeRelativePath(c.name, &relative), c.accepted) << c.name;
    EXPECT_EQ(relative, c.accepted ? c.relative : "untouched") << c.name;
  }
  std::string relative;
  // The explicit length 10 keeps the bytes after the embedded NUL. Built from the bare literal,
  // the string would stop at "a", which is an acceptable name, and the case would prove nothing.
  EXPECT_FALSE(ZipUnpacker::safeRelativePath(std::string("a\0/../../x", 10), &relative));
}

class ZipUnpackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this, so TearDown has to put the previous one back before the fixture is
    // destroyed; a later log line would otherwise be written into a dead vector.
    previousSink_ =
        engine::setLogSink([this](const std::string& line) { logLines_.push_back(line); });
    // Paths are joined by plain concatenation, so both dir_.path() and destination_ must end in a
    // slash.
    destination_ = dir_.path() + "dest/";
    std::filesystem::create_directories(destination_);
    archive_ = dir_.path() + "package.zip";
  }
  void TearDown() override { engine::setLogSink(previousSink_); }

  // Matches a fragment anywhere in a captured line, so callers need not know the whole message.
  bool logged(const std::string& text) const {
    for (const std::string& line : logLines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir_;
  std::string destination_, archive_;
  std::vector<std::string> logLines_;
  engine::LogSink previousSink_;
};

// The archive lists a/ ahead of the file inside it, so here the directory has an entry of its own;
// the next test covers parents that have none.
TEST_F(ZipUnpackerTest, DirectoryEntryThenFile) {
  ASSERT_TRUE(writeZip(archive_, {{"a/", ""}, {"a/b.txt", "hello"}}));
  EXPECT_TRUE(ZipUnpacker::unpack(destination_, archive_));
  EXPECT_TRUE(std::filesystem::is_directory(destination_ + "a"));
  EXPECT_EQ(readFile(destination_ + "a/b.txt"), "hello");
  EXPECT_TRUE(logged("start uncompressing"));
  EXPECT_TRUE(logged("end uncompressing"));
}

TEST_F(ZipUnpackerTest, CreatesMissingParentsAndReplacesFiles) {
  writeFile(destination_ + "x/old.txt", "stale");
  const std::string big(100000, 'z');  // more than one copy buffer
  ASSERT_TRUE(writeZip(
      archive_,
      {{"x/y/z/deep.txt", "deep"}, {"x/old.txt", "fresh"}, {"big.bin", big}, {"empty.txt", ""}}));
  std::vector<std::string> made;
  // The callback records the requested path and then really creates it. One request for x/y/z/
  // covers both missing levels, y and z, so made ends up with a single element.
  EXPECT_TRUE(ZipUnpacker::unpack(destination_, archive_, [&](const std::string& path) {
    made.push_back(path);
    return ZipUnpacker::makeDirectories(path);
  }));
  EXPECT_EQ(readFile(destination_ + "x/y/z/deep.txt"), "deep");
  EXPECT_EQ(readFile(destination_ + "x/old.txt"), "fresh");
  EXPECT_EQ(readFile(destination_ + "big.bin"), big);
  EXPECT_TRUE(pathExists(destination_ + "empty.txt"));
  // Only the missing parent was asked for; x/ already existed for x/old.txt.
  EXPECT_EQ(made, std::vector<std::string>{destination_ + "x/y/z/"});
}

// An unsafe name is skipped and is not fatal: unpack still returns true, and good.txt, placed
// last, must be written after six refusals.
TEST_F(ZipUnpackerTest, HostileNamesWriteNothingOutside) {
  const std::string outsideName = "outside-" + std::to_string(::getpid()) + ".txt";
  const std::string absolute = dir_.path() + "absolute.txt";
  ASSERT_TRUE(writeZip(archive_, {{"../" + outsideName, "evil"},
                                  {absolute, "evil"},
                                  {"a\\..\\..\\" + outsideName, "evil"},
                                  {"sub/../../" + outsideName, "evil"},
                                  {"C:" + outsideName, "evil"},
                                  {"../forged\nstart uncompressing", "evil"},
                                  {"good.txt", "good"}}));
  EXPECT_TRUE(ZipUnpacker::unpack(destination_, archive_));
  EXPECT_EQ(readFile(destination_ + "good.txt"), "good");
  EXPECT_FALSE(pathExists(dir_.path() + outsideName));
  EXPECT_FALSE(pathExists(absolute));
  // Counting everything below the temporary directory also catches a write under an unexpected
  // name, such as one with its backslashes taken literally, which the two pathExists checks would
  // miss.
  size_t entries = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir_.path());
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // package.zip, dest/, dest/good.txt
  EXPECT_TRUE(logged("skipping zip entry with unsafe name"));
  // A name cannot forge a log line of its own.
  EXPECT_TRUE(logged("skipping zip entry with unsafe name \"../forged\\x0astart uncompressing\""));
}

// The entry name is harmless here; the trouble is a symlink already sitting at the target. Opening
// must fail rather than follow it, and unlike an unsafe name this makes unpack return false.
TEST_F(ZipUnpackerTest, DoesNotWriteThroughAPlantedLink) {
  const std::string victim = dir_.path() + "victim.txt";
  writeFile(victim, "precious");
  ASSERT_EQ(::symlink(victim.c_str(), (destination_ + "link.txt").c_str()), 0);
  ASSERT_TRUE(writeZip(archive_, {{"link.txt", "overwritten"}}));
  EXPECT_FALSE(ZipUnpacker::unpack(destination_, archive_));
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_TRUE(logged("can not open destination file"));
}

// Two ways to fail at the start: no file at the path, and a file without any zip structure. The
// check for an empty destination comes last so that it covers both calls.
TEST_F(ZipUnpackerTest, MissingOrBrokenArchivesFailWithoutTouchingTheDestination) {
  EXPECT_FALSE(ZipUnpacker::unpack(destination_, dir_.path() + "missing.zip"));
  EXPECT_TRUE(logged("can not open downloaded zip file " + dir_.path() + "missing.zip"));
  writeFile(archive_, "this is not a zip archive at all, just some bytes");
  EXPECT_FALSE(ZipUnpacker::unpack(destination_, archive_));
  EXPECT_TRUE(std::filesystem::is_empty(destination_));
}

// Entries are handled in archive order and nothing is rolled back: first.txt stays on disk, and
// third.txt is not reached.
TEST_F(ZipUnpackerTest, StopsAtTheFirstDamagedEntry) {
  const std::string payload(4000, 'q');
  // Stored entries keep their bytes as they are, which lets find locate the payload in the raw
  // archive; compressed, the run of 4000 equal bytes would not be there.
  ASSERT_TRUE(writeZip(archive_,
                       {{"first.txt", "one"}, {"second.txt", payload}, {"third.txt", "three"}},
                       /*stored=*/true));
  std::string bytes = readFile(archive_);
  const size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Offset 100 lies inside the 4000-byte payload, so the headers stay intact and the archive still
  // opens.
  bytes[at + 100] = 'X';  // the stored data no longer matches its CRC
  writeFile(archive_, bytes);
  EXPECT_FALSE(ZipUnpacker::unpack(destination_, archive_));
  EXPECT_EQ(readFile(destination_ + "first.txt"), "one");  // written before the failure
  EXPECT_FALSE(pathExists(destination_ + "third.txt"));
  EXPECT_TRUE(logged("can not read zip file second.txt"));
}

TEST_F(ZipUnpackerTest, RefusesNamesLongerThanTheNameBuffer) {
  // This is the shortest name that must be refused, since the one below, a single byte shorter, is
  // read whole.
  const std::string longName(ZipUnpacker::kNameBufferSize, 'n');
  ASSERT_TRUE(writeZip(archive_, {{longName, "x"}}));
  EXPECT_FALSE(ZipUnpacker::unpack(destination_, archive_));
  EXPECT_TRUE(std::filesystem::is_empty(destination_));
  EXPECT_TRUE(logged("can not read file info"));

  const std::string longest(ZipUnpacker::kNameBufferSize - 1, 'm');
  // Dropping two characters makes room for "d/", so the full entry name is still kNameBufferSize -
  // 1 bytes long, with a last component of 509.
  ASSERT_TRUE(writeZip(archive_, {{"d/", ""}, {"d/" + longest.substr(2), "fits"}}));
  // 511 bytes fit, but a single path component that long exceeds NAME_MAX (255) on Linux, so
  // the write itself fails; what matters is that the name was read whole, not cut.
  EXPECT_FALSE(ZipUnpacker::unpack(destination_, archive_));
  EXPECT_TRUE(logged("can not open destination file " + destination_ + "d/" + longest.substr(2)));
}

}  // namespace
