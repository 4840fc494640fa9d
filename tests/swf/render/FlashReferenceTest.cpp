// Movies made by Flash's authoring tools, drawn headless and held against Flash Player's own
// renders of them, each within the tolerance its test.toml gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "swf/render/FrameSnapshot.h"
#include "swf/render/OffscreenGl.h"

namespace fs = std::filesystem;

namespace {

// Both roots are string literals joined to build-time macros. Expected images are read from the
// first; renders are written only under the second.
const std::string kCases = GAME_SOURCE_DIR "/tests/swf/render/flash";
const std::string kOutput = GAME_BINARY_DIR "/tests/swf/render/flash";

// The zero defaults demand an exact match: no channel may differ in even one pixel.
struct Check {
  int tolerance = 0;
  int maxOutliers = 0;
};

struct ReferenceCase {
  std::string name;
  int frame = 0;  // 0-based frame of the root timeline on the stage
  std::vector<Check> checks;
  swf::StageQuality quality = swf::StageQuality::High;
  int width = 0, height = 0;  // viewport; 0: the movie's own size
  std::string knownFailure;   // why we do not match yet (known_failures.txt), empty: we should
};

std::string trim(const std::string& s) {
  // A carriage return is stripped only at the end. For a lone "\r", b is 0 and e is npos, so the
  // length e - b + 1 wraps to 0 and the result is empty.
  const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The integer after `key =` inside an inline table such as "{ width = 160, height = 160 }".
int inlineInt(const std::string& table, const std::string& key) {
  // For "height" in "{ width = 160, height = 120 }", atoi starts after the second '=' and stops at
  // the brace, giving 120. A missing key gives 0, which as a viewport side means the movie's own
  // size.
  const size_t at = table.find(key);
  if (at == std::string::npos) return 0;
  const size_t eq = table.find('=', at);
  return eq == std::string::npos ? 0 : std::atoi(table.c_str() + eq + 1);
}

// The few keys of test.toml these renders use (see the README of the reference corpus).
ReferenceCase readCase(const fs::path& dir) {
  ReferenceCase c;
  c.name = dir.filename().string();
  std::ifstream in(dir / "test.toml");
  std::string line, section;
  while (std::getline(in, line)) {
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line[0] == '[') {
      section = line;
      // Each such header opens a new check, and the keys below it fill checks.back().
      if (section == "[[image_comparisons.output.checks]]") c.checks.push_back(Check());
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    // A count becomes the index of its last frame: 10 gives 9, while 0 or text that is no number
    // stays at 0.
    if (key == "num_frames" || key == "num_ticks")
      c.frame = std::max(0, std::atoi(value.c_str()) - 1);
    if (section == "[image_comparisons.output]" ||
        section == "[[image_comparisons.output.checks]]") {
      // Tolerances may also stand directly in the output table, with no checks header before them;
      // the check they fill is then made here.
      if (c.checks.empty()) c.checks.push_back(Check());
      if (key == "tolerance") c.checks.back().tolerance = std::atoi(value.c_str());
      if (key == "max_outliers") c.checks.back().maxOutliers = std::atoi(value.c_str());
    }
    if (section == "[player_options]" && key == "with_renderer") {
      // Without "quality", q and open are npos and open + 1 wraps to 0, so close can land on an
      // unrelated quote. The test of q rejects that case.
      const size_t q = value.find("quality");
      const size_t open = value.find('"', q), close = value.find('"', open + 1);
      if (q != std::string::npos && close != std::string::npos) {
        EXPECT_TRUE(swf::parseStageQuality(value.substr(open + 1, close - open - 1), c.quality))
            << c.name << ": " << value;
      }
    }
    if (section == "[player_options]" && key == "viewport_dimensions") {
      c.width = inlineInt(value, "width");
      c.height = inlineInt(value, "height");
    }
  }
  // With no checks at all the test's loop would leave pass true whatever was drawn, so an exact
  // check stands in.
  if (c.checks.empty()) c.checks.push_back(Check());
  return c;
}

std::vector<ReferenceCase> loadCases() {
  std::map<std::string, std::string> known;
  std::ifstream list(kCases + "/known_failures.txt");
  std::string line;
  while (std::getline(list, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    // A name without a reason gets "?", because an empty knownFailure would mean the case is
    // expected to match.
    known[line.substr(0, space)] = space == std::string::npos ? "?" : trim(line.substr(space));
  }
  std::vector<ReferenceCase> cases;
  for (const auto& dir : fs::directory_iterator(kCases)) {
    if (!dir.is_directory()) continue;
    cases.push_back(readCase(dir.path()));
    auto it = known.find(cases.back().name);
    if (it != known.end()) cases.back().knownFailure = it->second;
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests stable.
  std::sort(cases.begin(), cases.end(),
            [](const ReferenceCase& a, const ReferenceCase& b) { return a.name < b.name; });
  return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// Pixels where any channel differs by more than `tolerance`.
int outliers(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  int bad = 0;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
    for (int ch = 0; ch < 4; ++ch)
      if (std::abs(int(a[i + ch]) - int(b[i + ch])) > tolerance) {
        // Leaving the channel loop here counts a pixel once even if all four channels are off.
        ++bad;
        break;
      }
  return bad;
}

class FlashReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(FlashReference, MatchesFlashPlayersRender) {
  const ReferenceCase& c = GetParam();
  fs::create_directories(kOutput);
  const std::string actualPath = kOutput + "/" + c.name + ".actual.png";
  swf::render::SnapshotRequest req;
  req.frame = c.frame;
  req.quality = c.quality;
  req.width = c.width;
  req.height = c.height;
  std::string error;
  // The ASSERTs return before the known-failure branch, so a listed case must still render, decode
  // and have the right size.
  ASSERT_TRUE(
      swf::render::snapshotMovieFile(kCases + "/" + c.name + "/test.swf", req, actualPath, error))
      << error;
  int w = 0, h = 0, ew = 0, eh = 0;
  std::vector<uint8_t> actual, expected;
  ASSERT_TRUE(swf::render::readPng(actualPath, w, h, actual, error)) << error;
  ASSERT_TRUE(
      swf::render::readPng(kCases + "/" + c.name + "/output.expected.png", ew, eh, expected, error))
      << error;
  // outliers() compares flat buffers up to the shorter one, so differing widths would pair
  // unrelated pixels.
  ASSERT_EQ(w, ew);
  ASSERT_EQ(h, eh);
  std::ostringstream report;
  bool pass = true;
  for (const Check& check : c.checks) {
    // Counted before pass is consulted, so the report covers the later checks even after one has
    // failed.
    const int bad = outliers(actual, expected, check.tolerance);
    report << " " << bad << " beyond " << check.tolerance << " (allowed " << check.maxOutliers
           << ");";
    pass = pass && bad <= check.maxOutliers;
  }
  if (!c.knownFailure.empty()) {
    // The expectation is inverted for listed cases: a match fails the test, which keeps the list
    // from going stale.
    EXPECT_FALSE(pass) << c.name << " is listed in known_failures.txt but now matches; take it out";
    return;
  }
  EXPECT_TRUE(pass) << c.name << ":" << report.str() << " see " << actualPath;
}

INSTANTIATE_TEST_SUITE_P(Movies, FlashReference, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) {
                           // Test names may hold only letters, digits and underscores, and must be
                           // unique: folders "a-b" and "a_b" would both become "a_b".
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
