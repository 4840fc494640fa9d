// Sound through the player: a generated movie's event sound starts on its frame and its stream
// blocks play as the movie's frames advance, heard in the memory sink.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/sound/MemorySoundSink.h"
#include "engine/sound/Mixer.h"
#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "swf/sound/MixingSoundHandler.h"

using namespace swf;
using namespace swf::sound;
using engine::sound::MemorySoundSink;
using engine::sound::Mixer;

namespace {

// The "sounds" movie of tools/swfgen: 12 fps, an 1100-sample 11.025 kHz tone started on
// frame 0 with two loops and stopped on frame 3, and 918-sample stream blocks on frames 0..3
// (3672 output frames each).
RefPtr<MovieInstance> soundsMovie() {
  std::ifstream in(GAME_BINARY_DIR "/tests/swf/movies/sounds.fws.swf", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::string error;
  auto def = parseMovie(bytes.data(), bytes.size(), error);
  if (!def) return nullptr;
  return MovieInstance::create(MovieDefinition::create(std::move(def)));
}

int peak(const MemorySoundSink& sink, size_t from, size_t to) {
  int p = 0;
  const auto& s = sink.samples();
  for (size_t i = from; i < to && i * 2 < s.size(); ++i) p = std::max(p, std::abs(int(s[i * 2])));
  return p;
}

TEST(PlayerSound, EventSoundStartsOnItsFrameAndTheStreamFollowsTheFrames) {
  MemorySoundSink sink;
  Mixer mixer(sink);
  MixingSoundHandler handler(mixer);
  setSoundHandler(&handler);
  auto movie = soundsMovie();
  ASSERT_TRUE(movie) << "generated movie missing";
  // Frame 0 is entered on creation: the event sound is playing before any time has passed.
  EXPECT_EQ(handler.stats().decodes, 1u);

  const float frame = 1.0f / 12;  // 3675 output frames
  // What the engine does each frame: nodes advance their movies, then the player's sound and
  // the director's pump of the mixer.
  auto frameDone = [&] {
    advanceSound(frame);
    mixer.advance(frame);
  };
  for (int i = 0; i < 3; ++i) {
    movie->advance(frame);
    frameDone();
  }
  ASSERT_EQ(movie->currentFrame(), 3);
  // The tone (two loops, 8800 output frames) is heard from the very start, until frame 3
  // stops it at 7350 frames.
  EXPECT_GT(peak(sink, 0, 400), 3000);
  EXPECT_FALSE(handler.isPlaying(*movie->definition()->def().sound(1)));
  // Past the stop, the stream blocks of frames 1..3 (3 x 3672 frames) still play.
  EXPECT_GT(peak(sink, 7400, 10900), 3000);
  EXPECT_EQ(handler.stats().activeStreams, 1u);

  // With the movie held, the stream runs dry within a frame (what was queued ahead, at most a
  // block): sound follows the frames, not the clock.
  const size_t held = sink.framesWritten();
  for (int i = 0; i < 3; ++i) frameDone();
  EXPECT_EQ(peak(sink, held + 3675, held + 3 * 3675), 0);

  // Playing on (the wrap to frame 0) feeds it again.
  movie->advance(frame);
  frameDone();
  EXPECT_GT(peak(sink, held + 3 * 3675, held + 4 * 3675), 3000);

  EXPECT_EQ(handler.stats().activeStreams, 1u);
  movie.reset();  // the root timeline's stream ends with it
  EXPECT_EQ(handler.stats().activeStreams, 0u);
  EXPECT_EQ(mixer.activeVoices(), handler.stats().activeVoices);  // the stream voice is gone
  setSoundHandler(nullptr);
}

}  // namespace
