// The intro movie: a scene of its own over the running one, music paused until frame 2000.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "engine/audio/MusicAndEffects.h"
#include "engine/core/FileUtils.h"
#include "engine/scene/Scene.h"
#include "sources/VedioHelper.h"
#include "tests/swf/nodes/SwfNodeTestSupport.h"

using engine::MusicAndEffects;
using swf_node_test::movie;

namespace {

// A one-second 440 Hz mono WAV.
void writeTone(const std::string& path) {
  // As many samples as the rate makes exactly one second.
  const uint32_t rate = 22050, samples = rate;
  std::ofstream out(path, std::ios::binary);
  // Writes the bytes in the machine's own order, which fits WAV on a little-endian host.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of header remain, plus 22050 * 2 =
  // 44100 of samples, 44136 in all.
  u32(36 + samples * 2);
  out << "WAVEfmt ";
  // The format block takes 16 bytes: PCM, one channel, the sample rate, bytes per second (44100),
  // bytes per sample frame (2) and bits per sample (16).
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out << "data";
  u32(samples * 2);
  for (uint32_t i = 0; i < samples; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
}

// Gives each test its own folder with a res/mov directory on the search path and a tone to play as
// background music. The intro movie is absent until a test calls installIntro().
class VedioHelperTest : public swf_node_test::NodeSceneTest {
 protected:
  void SetUp() override {
    // Must run first: it saves the search paths before this fixture adds its own, and TearDown
    // puts the saved ones back.
    NodeSceneTest::SetUp();
    // One folder per test: CTest runs the tests of this file side by side.
    root_ = render_test::scratchDir(
        std::string("intro-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::mkdir((root_ + "/res").c_str(), 0755);
    ::mkdir((root_ + "/res/mov").c_str(), 0755);
    engine::FileUtils::getInstance()->addSearchPath(root_ + "/", true);
    music_ = root_ + "/tone.wav";
    writeTone(music_);
  }
  void TearDown() override {
    MusicAndEffects::end();
    NodeSceneTest::TearDown();
  }
  // Copies a test movie to the place below root_ where the intro is looked up. The streams close
  // on return, so the file is complete by then.
  void installIntro(const std::string& source) {
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(root_ + "/res/mov/mov1.swf", std::ios::binary);
    out << in.rdbuf();
  }

  std::string root_, music_;
};

// The movie is longer than 2000 frames, so the return to the game is caused by reaching that frame
// and not by the movie's end.
TEST_F(VedioHelperTest, TheIntroRunsOverTheSceneAndHandsBackAtFrame2000) {
  installIntro(movie("intro"));  // 2100 frames at 60 per second
  engine::Scene* game = runScene();
  MusicAndEffects::getInstance()->playBackgroundMusic(music_, true);
  VedioHelper* intro = VedioHelper::create();
  intro->playCreatePlayer(nullptr);
  // One frame lets the director bring the intro's scene up over the game's, which stays below it,
  // hence two scenes.
  frames(1);
  ASSERT_EQ(intro->scene(), director()->getRunningScene());
  ASSERT_EQ(2u, director()->getSceneCount());
  EXPECT_EQ(MusicAndEffects::State::Paused, MusicAndEffects::getInstance()->backgroundMusicState());
  ASSERT_EQ(1u, intro->scene()->getChildrenCount());
  CCSWFNode* node = intro->movie();
  EXPECT_EQ(node, intro->scene()->getChildren()[0]);
  EXPECT_EQ(VedioHelper::kMovieZOrder, node->getZOrder());
  EXPECT_FLOAT_EQ(kWidth * 0.5f, node->getPositionX());
  EXPECT_FLOAT_EQ(kHeight * 0.5f, node->getPositionY());

  // Together with the frame above that makes 1991, still short of 2000. The 20 that follow reach
  // 2011, past the mark but before the movie's last frame.
  frames(1990);
  EXPECT_EQ(intro->scene(), director()->getRunningScene());
  frames(20);
  EXPECT_EQ(game, director()->getRunningScene());
  EXPECT_EQ(1u, director()->getSceneCount());
  EXPECT_EQ(MusicAndEffects::State::Playing,
            MusicAndEffects::getInstance()->backgroundMusicState());
  intro->release();
}

// With no movie to load, the helper must leave neither an extra scene on the director nor the
// music paused.
TEST_F(VedioHelperTest, WithoutTheMovieTheGameComesBackAtOnce) {
  ::unlink((root_ + "/res/mov/mov1.swf").c_str());
  engine::Scene* game = runScene();
  MusicAndEffects::getInstance()->playBackgroundMusic(music_, true);
  VedioHelper* intro = VedioHelper::create();
  intro->playCreatePlayer(game);
  // Two frames are enough for any scene change to take effect before the checks.
  frames(2);
  EXPECT_EQ(game, director()->getRunningScene());
  EXPECT_EQ(1u, director()->getSceneCount());
  EXPECT_EQ(MusicAndEffects::State::Playing,
            MusicAndEffects::getInstance()->backgroundMusicState());
  intro->release();
}

}  // namespace
