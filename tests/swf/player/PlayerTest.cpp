// The player interface: loading through the registered file opener, log callback errors,
// movie geometry, instance names, and the display traversal handed to a renderer.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "swf/player/GlyphProvider.h"
#include "swf/player/Player.h"
#include "swf/player/Renderer.h"
#include "swf/timeline/SoundHandler.h"
#include "tests/swf/support/SwfTestSupport.h"

using namespace swf;

namespace {

// Serves files from memory only: a file that exists on disk but not here cannot be opened.
// Its length is the real one, unknown (-1), or, for "halflength" paths, half of it.
class MemoryFile : public File {
 public:
  MemoryFile(std::vector<uint8_t> bytes, int64_t reportedLength)
      : bytes_(std::move(bytes)), reportedLength_(reportedLength) {}
  size_t read(void* buffer, size_t size) override {
    size_t n = std::min(size, bytes_.size() - pos_);
    std::copy(bytes_.begin() + pos_, bytes_.begin() + pos_ + n, static_cast<uint8_t*>(buffer));
    pos_ += n;
    return n;
  }
  int64_t length() override { return reportedLength_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t reportedLength_;
  size_t pos_ = 0;
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerLogCallback([this](bool error, const std::string& message) {
      (error ? errors : infos).push_back(message);
    });
    registerFileOpener([this](const std::string& path) -> std::unique_ptr<File> {
      opened.push_back(path);
      auto it = files.find(path);
      if (it == files.end()) return nullptr;
      int64_t length = static_cast<int64_t>(it->second.size());
      if (path.find("nolength") != std::string::npos) length = -1;
      if (path.find("halflength") != std::string::npos) length /= 2;
      return std::make_unique<MemoryFile>(it->second, length);
    });
  }
  void TearDown() override {
    registerLogCallback(nullptr);
    registerFileOpener(nullptr);
    setRenderer(nullptr);
    setGlyphProvider(nullptr);
  }
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> opened, errors, infos;
};

TEST_F(PlayerTest, LoadsThroughTheOpenerAsAPlayingInstanceAtFrameZero) {
  files["mem/sprites.swf"] = swftest::movieBytes("sprites", "cws");
  files["mem/nolength.swf"] = swftest::movieBytes("labels", "zws");
  auto player = PlayerContext::create();
  ASSERT_TRUE(player);
  auto movie = player->loadMovie("mem/sprites.swf");
  ASSERT_TRUE(movie) << (errors.empty() ? "" : errors.back());
  EXPECT_EQ(opened, std::vector<std::string>{"mem/sprites.swf"});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(movie->currentFrame(), 0);
  EXPECT_EQ(movie->playState(), PlayState::Playing);
  EXPECT_EQ(movie->frameCount(), 12);
  MovieDefinition* def = movie->definition();
  EXPECT_EQ(def->frameRect(), (TwipsRect{0, 6000, 0, 6000}));
  EXPECT_EQ(def->widthPixels(), 300);
  EXPECT_EQ(def->heightPixels(), 300);
  EXPECT_FLOAT_EQ(def->frameRate(), 24.0f);
  int frame = -1;
  EXPECT_TRUE(def->labelFrame("Second", frame));
  EXPECT_EQ(frame, 5);
  movie->setName("hero");
  EXPECT_EQ(movie->name(), "hero");

  // Two contexts give independent instances of the same file.
  auto other = PlayerContext::create()->loadMovie("mem/sprites.swf");
  ASSERT_TRUE(other);
  movie->gotoFrame(7);
  EXPECT_EQ(other->currentFrame(), 0);

  auto unknownLength = player->loadMovie("mem/nolength.swf");
  ASSERT_TRUE(unknownLength);
  EXPECT_EQ(unknownLength->frameCount(), 10);
}

// A file longer than its opener says, or of no known length, is read to its end, however many
// times the buffer has to grow for it.
TEST_F(PlayerTest, FilesLongerThanTheirLengthAreReadToTheirEnd) {
  files["mem/nolength-long.swf"] = swftest::movieBytes("long", "fws");
  files["mem/halflength-long.swf"] = swftest::movieBytes("long", "cws");
  files["mem/halflength-small.swf"] = swftest::movieBytes("sprites", "fws");
  const std::pair<const char*, int> cases[] = {
      {"mem/nolength-long.swf", 2100},
      {"mem/halflength-long.swf", 2100},
      {"mem/halflength-small.swf", 12},
  };
  auto player = PlayerContext::create();
  for (const auto& [path, frames] : cases) {
    SCOPED_TRACE(path);
    auto movie = player->loadMovie(path);
    ASSERT_TRUE(movie) << (errors.empty() ? "" : errors.back());
    EXPECT_EQ(movie->frameCount(), frames);
  }
  EXPECT_TRUE(errors.empty());
}

// An uncompressed movie whose frame rectangle is 0..w by 0..h twips (12-bit fields).
std::vector<uint8_t> movieOfSize(int w, int h, const std::vector<uint8_t>& tags) {
  std::string bitsText = "01100";  // 12 bits per field
  for (int v : {0, w, 0, h})
    for (int b = 11; b >= 0; --b) bitsText += ((v >> b) & 1) ? '1' : '0';
  while (bitsText.size() % 8) bitsText += '0';
  std::vector<uint8_t> body;
  for (size_t i = 0; i < bitsText.size(); i += 8)
    body.push_back(uint8_t(std::stoi(bitsText.substr(i, 8), nullptr, 2)));
  for (uint8_t b : {0, 12, 1, 0}) body.push_back(b);  // 12 fps, one frame
  body.insert(body.end(), tags.begin(), tags.end());
  std::vector<uint8_t> m = {'F', 'W', 'S', 10};
  const uint32_t len = uint32_t(8 + body.size());
  for (int i = 0; i < 4; ++i) m.push_back(uint8_t(len >> (8 * i)));
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

TEST_F(PlayerTest, StageIsWholePixelsAndBrokenTagsAreLoggedNotFatal) {
  // 101.3 x 25.3 px: Flash's stage is 101 x 25 (cut down, not rounded up). A PlaceObject2 cut
  // short is left out with one error line; the movie still loads.
  files["odd.swf"] =
      movieOfSize(2026, 506, swftest::concat({swftest::tag(26, {0x02}), swftest::tag(1, {})}));
  auto player = PlayerContext::create();
  auto movie = player->loadMovie("odd.swf");
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->definition()->frameRect(), (TwipsRect{0, 2026, 0, 506}));
  EXPECT_EQ(movie->definition()->widthPixels(), 101);
  EXPECT_EQ(movie->definition()->heightPixels(), 25);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("1 malformed tag(s) left out"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("PlaceObject2"), std::string::npos) << errors[0];
}

TEST_F(PlayerTest, FailuresGiveNoMovieAndAnErrorLine) {
  files["mem/garbage.swf"] = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  auto truncated = swftest::movieBytes("shapes", "cws");
  truncated.resize(truncated.size() / 2);
  files["mem/truncated.swf"] = truncated;
  struct Case {
    const char* path;
    const char* fragment;
  } cases[] = {
      {"mem/missing.swf", "cannot open mem/missing.swf"},
      // Exists on disk, but the opener does not serve it.
      {nullptr, "cannot open"},
      {"mem/garbage.swf", "not an SWF movie"},
      {"mem/truncated.swf", "truncated"},
  };
  std::string diskPath = swftest::moviePath("shapes");
  cases[1].path = diskPath.c_str();
  auto player = PlayerContext::create();
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_FALSE(player->loadMovie(c.path)) << c.path;
    ASSERT_EQ(errors.size(), 1u) << c.path;
    EXPECT_NE(errors[0].find(c.fragment), std::string::npos) << errors[0];
  }
  registerFileOpener(nullptr);
  errors.clear();
  EXPECT_FALSE(player->loadMovie("mem/garbage.swf"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no file opener"), std::string::npos);
}

TEST_F(PlayerTest, InstancesOfOneFileShareTheDefinitionUntilTheFileChanges) {
  files["mem/a.swf"] = swftest::movieBytes("labels");
  auto first = PlayerContext::create()->loadMovie("mem/a.swf");
  auto second = PlayerContext::create()->loadMovie("mem/a.swf");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(&first->definition()->def(), &second->definition()->def());
  EXPECT_EQ(opened.size(), 2u);  // the file is still read each time
  // Playing one does not move the other.
  first->gotoFrame(5);
  EXPECT_EQ(second->currentFrame(), 0);

  // New bytes under the same path (a resource update) give a new definition.
  files["mem/a.swf"] = swftest::movieBytes("stop");
  auto third = PlayerContext::create()->loadMovie("mem/a.swf");
  ASSERT_TRUE(third);
  EXPECT_NE(&third->definition()->def(), &first->definition()->def());
  EXPECT_EQ(third->frameCount(), 10);
  EXPECT_EQ(third->definition()->def().root.labels.size(), 0u);

  // So do bytes of the same length that differ in one place (the frame rate's fraction).
  std::vector<uint8_t> retimed = files["mem/a.swf"];
  const size_t rectBytes = (5 + 4 * (retimed[8] >> 3) + 7) / 8;
  retimed[8 + rectBytes] ^= 0x40;
  files["mem/a.swf"] = retimed;
  auto retimedMovie = PlayerContext::create()->loadMovie("mem/a.swf");
  ASSERT_TRUE(retimedMovie);
  EXPECT_NE(&retimedMovie->definition()->def(), &third->definition()->def());
  EXPECT_NE(retimedMovie->definition()->frameRate(), third->definition()->frameRate());
  retimedMovie = nullptr;
  files["mem/a.swf"] = swftest::movieBytes("stop");

  // The cache does not keep a definition alive once no instance holds it.
  std::weak_ptr<const MovieDef> watch = third->definition()->shared();
  third = nullptr;
  EXPECT_TRUE(watch.expired());
  auto fourth = PlayerContext::create()->loadMovie("mem/a.swf");
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->frameCount(), 10);
}

TEST_F(PlayerTest, StdioOpenerReadsPlainFiles) {
  registerFileOpener([](const std::string& path) { return File::openStdio(path, "rb"); });
  auto movie = PlayerContext::create()->loadMovie(swftest::moviePath("labels", "zws"));
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->frameCount(), 10);
  EXPECT_FALSE(PlayerContext::create()->loadMovie("/nonexistent/dir/movie.swf"));
  EXPECT_FALSE(File::openStdio("/nonexistent/dir/movie.swf"));
  // A directory opens but is refused for what it is, not for a nonsense length.
  for (const char* dir : {"/", GAME_BINARY_DIR}) {
    errors.clear();
    EXPECT_FALSE(PlayerContext::create()->loadMovie(dir)) << dir;
    ASSERT_EQ(errors.size(), 1u) << dir;
    EXPECT_NE(errors[0].find(std::string(dir) + ": not a file"), std::string::npos) << errors[0];
  }
}

// Writes every renderer call as a line.
class RecordingRenderer : public Renderer {
 public:
  void beginDisplay(const DisplayParams& p) override {
    out << "begin bg" << p.hasBackground << " " << p.frameRect.xMax << " m0=" << p.matrix[0]
        << "\n";
  }
  void endDisplay() override { out << "end\n"; }
  void drawShape(const ShapeDef& shape, const Matrix& m, const ColorTransform& cx,
                 uint16_t ratio) override {
    out << "shape " << shape.id << " at " << m.tx << "," << m.ty << " a" << m.a << " alpha"
        << cx.mul[3] << " ratio" << ratio << "\n";
  }
  void drawText(const TextDef& text, const Matrix& m, const ColorTransform&,
                GlyphProvider* glyphs) override {
    out << "text " << text.id << " at " << m.tx << "," << m.ty << " glyphs" << (glyphs != nullptr)
        << "\n";
  }
  void beginMask() override { out << "mask\n"; }
  void endMaskShapes() override { out << "masked\n"; }
  void popMask() override { out << "pop\n"; }
  std::ostringstream out;
};

class NoGlyphs : public GlyphProvider {
 public:
  bool glyph(const FontDef&, uint16_t, ShapeDef&, float&) override { return false; }
};

TEST_F(PlayerTest, DisplayWalksTheListInDepthOrderWithMasksAndNesting) {
  files["sprites.swf"] = swftest::movieBytes("sprites");
  files["text.swf"] = swftest::movieBytes("text");
  auto movie = PlayerContext::create()->loadMovie("sprites.swf");
  ASSERT_TRUE(movie);
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  movie->display(identity);  // no renderer installed: nothing happens, nothing breaks

  RecordingRenderer r;
  setRenderer(&r);
  movie->display(identity);
  // Frame 0: box 1 at depth 1, the outer sprite at (1000,1000) holding shape 2 and the inner
  // sprite (shape 3 at (0,300) inside it).
  EXPECT_EQ(r.out.str(),
            "begin bg1 6000 m0=1\n"
            "shape 1 at 0,0 a1 alpha1 ratio0\n"
            "shape 2 at 1000,1000 a1 alpha1 ratio0\n"
            "shape 3 at 1000,1300 a1 alpha1 ratio0\n"
            "end\n");

  // Frame 8: the clip at depth 4 masks depths 5 and 6; the half-transparent sprite at depth 3.
  movie->gotoFrame(8);
  r.out.str("");
  movie->display(identity);
  EXPECT_EQ(r.out.str(),
            "begin bg1 6000 m0=1\n"
            "shape 1 at 2000,0 a1 alpha1 ratio0\n"
            "shape 2 at 3000,3000 a1 alpha0.5 ratio0\n"
            "shape 3 at 3000,3300 a1 alpha0.5 ratio0\n"
            "mask\n"
            "shape 2 at 100,100 a1 alpha1 ratio0\n"
            "masked\n"
            "shape 3 at 150,150 a1 alpha1 ratio0\n"
            "pop\n"
            "end\n");

  NoGlyphs glyphs;
  setGlyphProvider(&glyphs);
  auto text = PlayerContext::create()->loadMovie("text.swf");
  ASSERT_TRUE(text);
  r.out.str("");
  text->display(identity);
  EXPECT_EQ(r.out.str(),
            "begin bg1 4000 m0=1\n"
            "text 2 at 200,200 glyphs1\n"
            "text 3 at 200,1000 glyphs1\n"
            "end\n");
}

}  // namespace
