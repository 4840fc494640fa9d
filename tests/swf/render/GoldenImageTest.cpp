// Generated movies played through the player and drawn headless, compared with stored images;
// the node's matrix path; the steady-state frame (no tessellation, no allocation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "AllocationCounter.h"
#include "RenderTestSupport.h"
#include "engine/graphics/GpuState.h"
#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "swf/render/FrameSnapshot.h"
#include "tests/support/ProgramLauncher.h"

using namespace swftest;
namespace fs = std::filesystem;

namespace {

const std::string kCases = GAME_SOURCE_DIR "/tests/swf/render/golden";
const std::string kMovies = GAME_BINARY_DIR "/tests/swf/render/golden";

struct GoldenCase {
  std::string name, movie;
  int frame = 0;
  int tolerance = 16;  // per channel
  int outliers = 0;    // pixels allowed beyond the tolerance
  bool knownFailure = false;
};

std::vector<GoldenCase> loadCases() {
  std::vector<GoldenCase> cases;
  for (const auto& dir : fs::directory_iterator(kCases)) {
    if (!dir.is_directory()) continue;
    GoldenCase c;
    c.name = dir.path().filename().string();
    c.movie = c.name;
    std::ifstream in(dir.path() / "settings.txt");
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "movie") c.movie = value;
      if (key == "frame") c.frame = std::atoi(value.c_str());
      if (key == "tolerance") c.tolerance = std::atoi(value.c_str());
      if (key == "outliers") c.outliers = std::atoi(value.c_str());
      if (key == "known_failure") c.knownFailure = value == "1";
    }
    cases.push_back(c);
  }
  std::sort(cases.begin(), cases.end(),
            [](const GoldenCase& a, const GoldenCase& b) { return a.name < b.name; });
  return cases;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenImage : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenImage, MatchesItsExpectedImage) {
  const GoldenCase& c = GetParam();
  const std::string movie = kMovies + "/" + c.movie + ".swf";
  const std::string actualPath = kMovies + "/" + c.name + ".actual.png";
  std::string error;
  swf::render::SnapshotRequest req;
  req.frame = c.frame;
  ASSERT_TRUE(swf::render::snapshotMovieFile(movie, req, actualPath, error)) << error;
  int w = 0, h = 0, ew = 0, eh = 0;
  std::vector<uint8_t> actual, expected;
  ASSERT_TRUE(swf::render::readPng(actualPath, w, h, actual, error)) << error;
  const std::string expectedPath = kCases + "/" + c.name + "/expected.png";
  if (std::getenv("SWF_GOLDEN_UPDATE") || !fs::exists(expectedPath)) {
    fs::copy_file(actualPath, expectedPath, fs::copy_options::overwrite_existing);
    FAIL() << "wrote " << expectedPath << "; look at it before committing";
  }
  ASSERT_TRUE(swf::render::readPng(expectedPath, ew, eh, expected, error)) << error;
  ASSERT_EQ(w, ew);
  ASSERT_EQ(h, eh);
  int bad = 0;
  for (size_t i = 0; i < actual.size(); i += 4) {
    for (int ch = 0; ch < 4; ++ch)
      if (std::abs(int(actual[i + ch]) - int(expected[i + ch])) > c.tolerance) {
        ++bad;
        break;
      }
  }
  const bool pass = bad <= c.outliers;
  if (c.knownFailure) {
    EXPECT_FALSE(pass) << c.name << " is marked as a known failure but now matches; unmark it";
    return;
  }
  EXPECT_TRUE(pass) << bad << " pixels differ by more than " << c.tolerance << " (allowed "
                    << c.outliers << "); see " << actualPath;
}

INSTANTIATE_TEST_SUITE_P(Movies, GoldenImage, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

swf::RefPtr<swf::MovieInstance> loadMovie(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::ifstream in(kMovies + "/" + name + ".swf", std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::string error;
  auto def = swf::parseMovie(bytes.data(), bytes.size(), error);
  if (!def) return nullptr;
  return swf::MovieInstance::create(swf::MovieDefinition::create(std::move(def)));
}

// What the node does: unit scales from the movie's pixel size and frame, anchor at the centre,
// projection x model-view handed to display.
void nodeDisplayMatrix(const swf::MovieInstance& movie, int viewW, int viewH, float posX,
                       float posY, float out[16]) {
  const swf::MovieDefinition& d = *movie.definition();
  const float fw = float(d.frameRect().width()), fh = float(d.frameRect().height());
  const float unitX = d.widthPixels() / fw, unitY = -(d.heightPixels() / fh);
  nodeMatrix(viewW, viewH, fw, fh, posX, posY, 1.0f, out);
  // nodeMatrix assumes 1/20 scales; put the movie's own unit scales in.
  const float ax = 2.0f / viewW, ay = 2.0f / viewH;
  out[0] = ax * unitX;
  out[5] = ay * unitY;
  out[12] = ax * (posX - fw / 2 * unitX) - 1;
  out[13] = ay * (posY - fh / 2 * unitY) - 1;
}

TEST(SwfinfoPng, WritesTheFrameFittedIntoTheSize) {
  const std::string tool = GAME_BINARY_DIR "/tools/swfinfo/swfinfo";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  const std::string out = kMovies + "/swfinfo_red_square.png";
  fs::remove(out);
  const std::string cmd = testsupport::launchedCommand("'" + tool + "'") + " '" + kMovies +
                          "/red_square.swf' --png '" + out +
                          "' --frame 0 --size 400x200 > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  std::string error;
  ASSERT_TRUE(swf::render::readPng(out, w, h, px, error)) << error;
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 200);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[(size_t(y) * w + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  // The 200x200 px frame fills the height, centred: x 100..300; its square is x 150..250.
  EXPECT_TRUE(near(at(200, 100), Pixel{255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(at(152, 52), Pixel{255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(at(147, 100), Pixel{255, 255, 255, 255}, 0));
  EXPECT_TRUE(near(at(5, 100), Pixel{255, 255, 255, 255}, 0));  // background around the frame
  // A frame past the end is refused with a message and a failure status.
  const std::string bad = testsupport::launchedCommand("'" + tool + "'") + " '" + kMovies +
                          "/red_square.swf' --png '" + out + "' --frame 5 2> /dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0);
}

TEST(NodeDrawing, SquareAtTheFrameCentreLandsWhereTheNodeFormulaPutsIt) {
  GlFrame frame(640, 1110);  // the design resolution
  REQUIRE_GL(frame);
  auto movie = loadMovie("red_square");
  ASSERT_TRUE(movie);
  swf::render::GlRenderer renderer;
  swf::setRenderer(&renderer);
  float m[16];
  // The node at (320, 400) px, y up: the frame centre (2000, 2000 twips) sits there, and the
  // square (1000..3000 twips) spans 270..370 px in x and 350..450 px in y (from the bottom).
  nodeDisplayMatrix(*movie, 640, 1110, 320, 400, m);
  frame.clear();
  movie->display(m);
  swf::setRenderer(nullptr);
  frame.read();
  const int top = 1110 - 450, bottom = 1110 - 350;  // image rows run top down
  EXPECT_TRUE(near(frame.at(320, 1110 - 400), Pixel{255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(271, top + 1), Pixel{255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(368, bottom - 2), Pixel{255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(frame.at(268, 1110 - 400), Pixel{255, 255, 255, 255}, 0));
  EXPECT_TRUE(near(frame.at(372, 1110 - 400), Pixel{255, 255, 255, 255}, 0));
  EXPECT_TRUE(near(frame.at(320, top - 3), Pixel{255, 255, 255, 255}, 0));
  EXPECT_TRUE(near(frame.at(320, bottom + 2), Pixel{255, 255, 255, 255}, 0));
  // The movie's white stage is not painted over the scene.
  EXPECT_TRUE(near(frame.at(200, 1110 - 400), Pixel{255, 255, 255, 255}, 0));
}

TEST(NodeDrawing, SteadyStateFrameAllocatesAndTessellatesNothing) {
  GlFrame frame;
  REQUIRE_GL(frame);
  // Sprites in sprites; a mask (the coverage texture); masks in masks (the stencil).
  for (const char* name : {"nested_sprites", "mask", "nested_masks"}) {
    SCOPED_TRACE(name);
    auto movie = loadMovie(name);
    ASSERT_TRUE(movie);
    swf::render::GlRenderer renderer;
    swf::setRenderer(&renderer);
    float m[16];
    nodeDisplayMatrix(*movie, 200, 200, 100, 100, m);
    // A first pass over the frames fills the caches (meshes, programs, scratch space).
    movie->gotoFrame(0);
    engine::graphics::GpuState& gpu = engine::graphics::GpuState::instance();
    for (int i = 0; i < 12; ++i) {
      movie->display(m);
      gpu.flushPending();  // as each frame's end does
      movie->advance(1.0f / 24);
    }
    movie->gotoFrame(std::min(3, movie->frameCount() - 1));
    movie->display(m);
    gpu.flushPending();
    frame.gl().finish();
    startCountingAllocations();
    movie->display(m);
    // Merged draws wait for whoever draws next; the frame's end flushes them.
    gpu.flushPending();
    const long allocations = stopCountingAllocations();
    EXPECT_EQ(renderer.stats().frameTessellations, 0u);
    EXPECT_GT(renderer.stats().frameDrawCalls, 0u);
    EXPECT_EQ(allocations, 0);
    swf::setRenderer(nullptr);
  }
}

}  // namespace

namespace {

struct MovieProbe {
  int frame, x, y;
  Pixel want;
};

// Snapshots frames 0 .. frames - 1 of the golden movie `name` (200 px wide) and checks each
// probe of that frame, within `tolerance` per channel.
void expectMovieProbes(const std::string& name, int frames, const std::vector<MovieProbe>& probes,
                       int tolerance = 0) {
  for (int frame = 0; frame < frames; ++frame) {
    const std::string out = kMovies + "/" + name + "_probe.png";
    swf::render::SnapshotRequest req;
    req.frame = frame;
    std::string error;
    ASSERT_TRUE(swf::render::snapshotMovieFile(kMovies + "/" + name + ".swf", req, out, error))
        << error;
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(swf::render::readPng(out, w, h, px, error)) << error;
    ASSERT_EQ(w, 200);
    for (const MovieProbe& p : probes) {
      if (p.frame != frame) continue;
      const uint8_t* c = &px[(size_t(p.y) * w + p.x) * 4];
      EXPECT_TRUE(near(Pixel{c[0], c[1], c[2], c[3]}, p.want, tolerance))
          << name << " frame " << frame << " at " << p.x << ", " << p.y;
    }
  }
}

// An opaque background fills the object's bounds widened to whole pixels, under the object and
// inside its filters; a move that leaves it out keeps it; cacheAsBitmap alone draws the object
// as it is.
TEST(CachedObjects, OpaqueBackgroundsFillTheBoundsInWholePixels) {
  const Pixel kWhite{255, 255, 255, 255}, kYellow{255, 255, 0, 255}, kGreen{0, 255, 0, 255};
  const Pixel kBlack{0, 0, 0, 255}, kBlue{0, 0, 255, 255}, kRed{255, 0, 0, 255};
  expectMovieProbes(
      "opaque_background", 2,
      {
          // The blue diamond's bounds lie over x 35.5..85.5, y 30.25..80.25 px.
          {0, 35, 30, kYellow},
          {0, 34, 31, kWhite},
          {0, 36, 29, kWhite},
          {0, 85, 80, kYellow},
          {0, 86, 79, kWhite},
          {0, 85, 81, kWhite},
          {0, 60, 55, kBlue},
          // The red diamond's green square (125..175) casts the shadow, not the diamond.
          {0, 126, 126, kGreen},
          {0, 124, 126, kWhite},
          {0, 174, 174, kGreen},
          {0, 150, 150, kRed},
          {0, 180, 150, kBlack},
          {0, 184, 126, kBlack},
          {0, 186, 150, kWhite},
          {0, 180, 124, kWhite},
          {0, 130, 125, kGreen},
          {0, 130, 124, kWhite},
          {0, 150, 50, kBlack},
          {0, 127, 27, kWhite},
          // Moved 10 px right, background and all.
          {1, 45, 30, kYellow},
          {1, 44, 31, kWhite},
          {1, 95, 80, kYellow},
          {1, 96, 79, kWhite},
      });
}

// A filtered sprite beyond the stage's edge still casts its shadow onto the stage: the player
// hands the renderer the object's bounds, whose filter layer reaches past the view.
TEST(FilteredObjects, AShadowOfAnObjectBeyondTheStageFallsOntoIt) {
  const Pixel kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};
  expectMovieProbes("off_view_shadow", 1,
                    {{0, 6, 100, kBlack},
                     {0, 25, 81, kBlack},
                     {0, 44, 119, kBlack},
                     {0, 3, 100, kWhite},
                     {0, 47, 100, kWhite},
                     {0, 25, 77, kWhite}});
}

// A faded bitmap-cached sprite is composited as one group: where its boxes overlap only the top
// one shows, at the sprite's alpha. Without caching each box fades on its own and the red one
// shows through the blue.
TEST(CachedObjects, AFadedCachedSpriteIsCompositedAsOneGroup) {
  const Pixel kPink{255, 128, 128, 255}, kPaleBlue{128, 128, 255, 255};
  expectMovieProbes("cached_fade", 1,
                    {{0, 30, 30, kPink},
                     {0, 60, 30, kPaleBlue},
                     {0, 90, 30, kPaleBlue},
                     {0, 30, 130, kPink},
                     {0, 60, 130, Pixel{128, 64, 191, 255}},
                     {0, 90, 130, kPaleBlue}},
                    1);
}

}  // namespace
