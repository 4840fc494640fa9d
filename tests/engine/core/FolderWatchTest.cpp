// The folder watch: what counts as a change of the watched kind of file, anywhere under the
// folder, and that a look with nothing new says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "TempDir.h"
#include "engine/core/FolderWatch.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderWatchTest, SeesScriptsWrittenAddedRenamedAndRemovedAnywhereUnderTheFolder) {
  TempDir dir;
  dir.write("main.lua", "return 1");
  dir.write("ui/old.lua", "return 2");
  dir.write("notes.txt", "x");
  engine::FolderWatch watch;
  ASSERT_TRUE(watch.open(dir.path(), ".lua"));
  // Opening records the present state, so files that were already there do not count as changes.
  EXPECT_FALSE(watch.changed()) << "nothing happened yet";

  // One action on the folder and whether the watch must report it. The steps build on each other
  // and cannot be reordered: "ui/new.lua" exists only after the rename, and "later" has to be made
  // before files go into it.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool change;
  } steps[] = {
      {"another kind of file written", [&] { dir.write("notes.txt", "y"); }, false},
      {"a script rewritten", [&] { dir.write("main.lua", "return 3"); }, true},
      {"a script in a subfolder rewritten", [&] { dir.write("ui/old.lua", "return 4"); }, true},
      {"a script renamed",
       [&] { fs::rename(dir.path() + "ui/old.lua", dir.path() + "ui/new.lua"); }, true},
      {"a script removed", [&] { fs::remove(dir.path() + "ui/new.lua"); }, true},
      {"a folder made", [&] { dir.mkdir("later"); }, true},
      {"a script in the new folder", [&] { dir.write("later/deep.lua", "return 5"); }, true},
      {"a file of another kind there", [&] { dir.write("later/deep.txt", "z"); }, false},
      {"the folder removed", [&] { fs::remove_all(dir.path() + "later"); }, true},
  };
  for (const Step& step : steps) {
    step.act();
    // Each look compares with the one before and takes over what it finds, so the same event is
    // reported once and the second look must be false.
    EXPECT_EQ(watch.changed(), step.change) << step.what;
    EXPECT_FALSE(watch.changed()) << step.what << ": a second look sees nothing new";
  }
}

TEST(FolderWatchTest, AMissingFolderIsRefusedAndClosedWatchSeesNothing) {
  TempDir dir;
  engine::FolderWatch watch;
  EXPECT_FALSE(watch.open(dir.path() + "missing", ".lua"));
  EXPECT_FALSE(watch.isOpen());
  // A refused open leaves the object usable, so the same watch can be opened on another folder.
  ASSERT_TRUE(watch.open(dir.path(), ".lua"));
  watch.close();
  dir.write("main.lua", "return 1");
  // The script was written after the close, so a watch still open would have reported it.
  EXPECT_FALSE(watch.changed());
}

}  // namespace
