// swfinfo prints header, labels of every timeline, characters by kind and tag counts, and fails
// with the reason on a file it cannot read; pngdiff counts the pixels two renders differ in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "swf/render/OffscreenGl.h"
#include "tests/support/ProgramLauncher.h"
#include "tests/swf/support/SwfTestSupport.h"

namespace {

// Runs command-line tools as child processes and checks their exit status and printed text. A test
// hands a shell argument string to toolArgs, directly or through the swfinfo helpers; the result
// comes back as a ToolRun, and has searches its text for expected fragments. Input files that a
// test writes go under the build directory and must be complete before the tool starts.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the build's tools/NAME/NAME with `args` (shell words) and stderr folded into the
// captured output.
ToolRun toolArgs(const std::string& name, const std::string& args) {
  // The program path is quoted here, but args is pasted in as it stands, so callers quote their
  // own paths.
  std::string cmd = testsupport::launchedCommand(std::string("'") + GAME_BINARY_DIR + "/tools/" +
                                                 name + "/" + name + "'") +
                    " " + args + " 2>&1";
  // If popen fails, the status stays -1, a value no exit code (0 to 255) can equal.
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  // pclose returns a wait status, not the exit code, so it has to be unpacked. A shell ended by a
  // signal has no exit code and is reported as -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ToolRun swfinfoArgs(const std::string& args) { return toolArgs("swfinfo", args); }

// Runs swfinfo on `file`. Paths come from the build.
ToolRun swfinfo(const std::string& file) { return swfinfoArgs("'" + file + "'"); }

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SwfInfo, PrintsHeaderLabelsCharactersAndTags) {
  ToolRun r = swfinfo(swftest::moviePath("sprites", "zws"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "version:      10")) << r.out;
  EXPECT_TRUE(has(r.out, "LZMA (ZWS)")) << r.out;
  EXPECT_TRUE(has(r.out, "x 0..6000, y 0..6000 twips")) << r.out;
  EXPECT_TRUE(has(r.out, "24.000 fps")) << r.out;
  EXPECT_TRUE(has(r.out, "12 declared, 12 read")) << r.out;
  EXPECT_TRUE(has(r.out, "frame     5  second")) << r.out;
  // One fragment spanning three lines ties both labels to sprite 11, in this order and with
  // nothing between them. Separate searches would also accept labels listed under another
  // timeline.
  EXPECT_TRUE(has(r.out, "sprite 11: 4 frames\n  frame     0  spin\n  frame     2  Half")) << r.out;
  EXPECT_TRUE(has(r.out, "shape      3  ids 1 2 3")) << r.out;
  EXPECT_TRUE(has(r.out, "sprite     2  ids 10 11")) << r.out;
  // The search is literal, so the column padding is part of what is checked.
  EXPECT_TRUE(has(r.out, "PlaceObject2                  26  14")) << r.out;
  EXPECT_TRUE(has(r.out, "ShowFrame                      1  19")) << r.out;
}

TEST(SwfInfo, FailsWithTheReason) {
  std::string broken = std::string(GAME_BINARY_DIR) + "/tests/swf/movies/broken-for-swfinfo.swf";
  auto bytes = swftest::movieBytes("shapes", "cws");
  // Only the tail of the compressed data is lost; the start of the file, with its signature, stays
  // intact.
  bytes.resize(bytes.size() - 20);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before swfinfo opens it.
  std::ofstream(broken, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ToolRun cut = swfinfo(broken);
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(has(cut.out, "truncated")) << cut.out;
  ToolRun missing = swfinfo("/nonexistent/movie.swf");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.out, "cannot read")) << missing.out;
  std::remove(broken.c_str());
}

TEST(SwfInfo, HelpPrintsUsageAndBadOptionsAreRefused) {
  // The third case checks that help also wins after a file name.
  for (const char* help : {"--help", "-h", "movie.swf --help"}) {
    ToolRun r = swfinfoArgs(help);
    EXPECT_EQ(r.status, 0) << help << ": " << r.out;
    EXPECT_TRUE(has(r.out, "usage: swfinfo FILE")) << r.out;
    EXPECT_TRUE(has(r.out, "--quality low|medium|high|best")) << r.out;
  }
  const std::string movie = "'" + swftest::moviePath("shapes") + "'";
  ToolRun quality = swfinfoArgs(movie + " --png /dev/null --frame 0 --quality fuzzy");
  // Bad arguments give 2, while an unreadable movie gives 1.
  EXPECT_EQ(quality.status, 2);
  EXPECT_TRUE(has(quality.out, "bad quality fuzzy")) << quality.out;
  ToolRun size = swfinfoArgs(movie + " --png /dev/null --frame 0 --size 10by10");
  EXPECT_EQ(size.status, 2);
  EXPECT_TRUE(has(size.out, "bad size")) << size.out;
}

// Two 3 x 1 images: the second pixel's green 5 apart, the third's alpha 40 apart.
TEST(PngDiff, CountsPixelsBeyondTheToleranceInAnyChannel) {
  const std::string dir = GAME_BINARY_DIR "/tests/swf/tools";
  const std::string a = dir + "/pngdiff_a.png", b = dir + "/pngdiff_b.png";
  std::string error;
  ASSERT_TRUE(swf::render::writePng(a, 3, 1, {1, 2, 3, 255, 10, 20, 30, 255, 0, 0, 0, 200}, error))
      << error;
  ASSERT_TRUE(swf::render::writePng(b, 3, 1, {1, 2, 3, 255, 10, 25, 30, 255, 0, 0, 0, 160}, error))
      << error;
  // The comparison is strict: at 4 both differences (5 and 40) count, at 5 only the 40 does, and
  // at 40 neither.
  for (const auto& [tolerance, count] : std::vector<std::pair<int, std::string>>{
           {4, "2 outliers"}, {5, "1 outliers"}, {40, "0 outliers"}}) {
    ToolRun r =
        toolArgs("pngdiff", "'" + a + "' '" + b + "' --tolerance " + std::to_string(tolerance));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, count + " beyond " + std::to_string(tolerance))) << r.out;
  }
  ToolRun dump = toolArgs("pngdiff", "'" + a + "' '" + b + "' --dump 1,0,1,1");
  // Pixel 1 is 10,20,30,255, in hex 0a141eff; the 25 in the other image shows as 19.
  EXPECT_TRUE(has(dump.out, "(1,0) actual 0a141eff expected 0a191eff")) << dump.out;
  EXPECT_EQ(toolArgs("pngdiff", "'" + a + "'").status, 2);
  EXPECT_TRUE(has(toolArgs("pngdiff", "--help").out, "usage: pngdiff"));
}

}  // namespace
