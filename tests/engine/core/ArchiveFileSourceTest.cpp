// Package assets served from a zip archive through the file utilities, with the file system
// behind them; damaged and oversized entries refused with a reason.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "engine/base/Log.h"
#include "engine/core/ArchiveFileSource.h"
#include "engine/core/FileUtils.h"

using engine::ArchiveFileSource;
using engine::FileUtils;

namespace {

// Writes a zip with the given (name, content) entries, deflated or stored, by minizip's writer.
void writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries, int method) {
  // ASSERT macros return from the function they stand in without a value, so this helper has to
  // return void.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, content] : entries) {
    zip_fileinfo info{};
    // Method 0 stores the content byte for byte, while Z_DEFLATED compresses it.
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    method, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())),
              ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

class ArchiveFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to put the earlier sink back before the
    // fixture is destroyed.
    previous_ = engine::setLogSink([this](const std::string& l) { lines.push_back(l); });
    files = FileUtils::getInstance();
  }
  void TearDown() override {
    // Dropping the shared instance keeps search paths and file sources from reaching the next
    // test.
    FileUtils::destroyInstance();
    engine::setLogSink(previous_);
  }

  TempDir dir;
  FileUtils* files = nullptr;
  std::vector<std::string> lines;
  // Passed to the archive source by plain pointer as its fallback, so it has to outlive that
  // source.
  engine::DiskFileSource disk;

 private:
  engine::LogSink previous_;
};

TEST_F(ArchiveFileSourceTest, SearchPathsReachArchiveEntriesAndTheDiskBehindThem) {
  // The length is given because the bytes include a zero, at which a plain C string would end
  // after "PK".
  const std::string binary("PK\0\x03\xff\n", 6);
  for (int method : {Z_DEFLATED, 0}) {
    SCOPED_TRACE(method == 0 ? "stored" : "deflated");
    const std::string archive = dir.path() + "game" + std::to_string(method) + ".apk";
    writeZip(archive,
             {{"assets/", ""},
              {"assets/scripts/main.lua", "print('from the package')"},
              {"assets/res/blob.bin", binary},
              {"assets/res/empty.txt", ""},
              {"lib/arm64-v8a/libgame.so", "not an asset"}},
             method);
    // The entry prefix is exchanged for the mount path: "assets/scripts/main.lua" in the zip is
    // reached as "/package/scripts/main.lua".
    auto package = ArchiveFileSource::open(archive, "assets/", "/package/", &disk);
    ASSERT_NE(package, nullptr);
    dir.write("writable/res/only_on_disk.txt", "downloaded");
    // The deleter does nothing because package keeps the ownership. The file utilities must
    // therefore let go of the source before package is destroyed at the end of the round, which
    // the later setFileSource(nullptr) does.
    files->setFileSource(std::shared_ptr<const engine::FileSource>(package.get(), [](auto*) {}));
    // The disk folder is searched first. It has no "scripts/main.lua", so that name falls through
    // to the package.
    files->setSearchPaths({dir.path() + "writable/res", "/package/"});

    EXPECT_EQ(files->fullPathForFilename("scripts/main.lua"), "/package/scripts/main.lua");
    EXPECT_EQ(files->getStringFromFile("scripts/main.lua"), "print('from the package')");
    EXPECT_EQ(files->getStringFromFile("res/blob.bin"), binary);
    EXPECT_TRUE(files->isFileExist("res/empty.txt"));
    // The archive has no such entry; the name is found through the first search path, on the disk
    // behind the archive.
    EXPECT_EQ(files->getStringFromFile("only_on_disk.txt"), "downloaded");
    // Only the asset entries are files; folders and entries outside the prefix are not.
    EXPECT_FALSE(files->isFileExist("/package/res"));
    EXPECT_FALSE(files->isFileExist("/package/"));
    EXPECT_FALSE(files->isFileExist("lib/arm64-v8a/libgame.so"));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
    files->setFileSource(nullptr);
    EXPECT_FALSE(files->isFileExist("/package/scripts/main.lua"));
  }
}

TEST_F(ArchiveFileSourceTest, DamagedEntriesAndMissingArchivesAreRefusedWithAReason) {
  const std::string archive = dir.path() + "damaged.apk";
  const std::string marker(64, 'M');
  // Stored without compression so that the marker stands unchanged in the archive's bytes and can
  // be searched for.
  writeZip(archive, {{"assets/good.txt", "fine"}, {"assets/bad.txt", marker}}, 0);
  // Flip one byte of the stored entry's data: its CRC no longer matches.
  std::string bytes = dir.read("damaged.apk");
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Any offset from 0 to 63 falls inside the marker, so the archive's structure around the entry
  // stays intact and only the content is wrong.
  bytes[at + 10] = 'X';
  dir.write("damaged.apk", bytes);

  // With no fallback source, a name the archive lacks cannot be found elsewhere.
  auto package = ArchiveFileSource::open(archive, "assets/", "/package/", nullptr);
  ASSERT_NE(package, nullptr);
  std::string out, why;
  EXPECT_TRUE(package->readAll("/package/good.txt", &out, &why)) << why;
  EXPECT_EQ(out, "fine");
  EXPECT_FALSE(package->readAll("/package/bad.txt", &out, &why));
  // The string still held "fine" from the read before, so a refused read has to empty it.
  EXPECT_TRUE(out.empty());
  EXPECT_NE(why.find("damaged"), std::string::npos) << why;
  EXPECT_FALSE(package->readAll("/package/absent.txt", &out, &why));
  EXPECT_EQ(why, "no such file");

  EXPECT_EQ(ArchiveFileSource::open(dir.path() + "absent.apk", "assets/", "/package/", nullptr),
            nullptr);
  dir.write("not_a_zip.apk", "plain text");
  EXPECT_EQ(ArchiveFileSource::open(dir.path() + "not_a_zip.apk", "assets/", "/package/", nullptr),
            nullptr);
  // One line for each of the two refused opens. The failed reads add none, because their reason
  // comes back through the last argument.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("absent.apk"), std::string::npos) << lines[0];
}

}  // namespace
