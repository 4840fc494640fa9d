// Sound from scripts: background music and effects on the silent output.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ScriptTestSupport.h"
#include "engine/audio/MusicAndEffects.h"

namespace {

// A mono 16-bit PCM WAV of `samples` samples of a square wave at 8 kHz.
void writeWav(const std::string& path, uint32_t samples) {
  std::ofstream out(path, std::ios::binary);
  // Both helpers copy the integer's bytes as they lie in memory, so the little-endian fields of a
  // WAV header come out right only on a little-endian host.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size counts everything after this field: 4 bytes for WAVE, 24 for the fmt chunk, 8
  // for the data chunk's header and two per sample. For 8000 samples that is 16036.
  u32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(samples * 2);
  // The level flips every ten samples, starting low, so one period is 20 samples and the tone is
  // 400 Hz. The cast keeps the bit pattern of the negative level.
  for (uint32_t i = 0; i < samples; ++i) u16((i / 10) % 2 ? 8000 : static_cast<uint16_t>(-8000));
}

class AudioBindingsTest : public ScriptTest {
 protected:
  void SetUp() override {
    // Set ahead of the base set-up so that the silent output is already chosen when a script first
    // asks for the player.
    setenv("GAME_AUDIO_OUTPUT", "null", 1);
    ScriptTest::SetUp();
    dir_ = std::string(GAME_BINARY_DIR) + "/script_audio_test";
    ASSERT_EQ(std::system(("mkdir -p " + dir_).c_str()), 0);
    writeWav(dir_ + "/beep.wav", 8000);
    engine_->setGlobalString("dir", dir_);
  }
  void TearDown() override {
    // The player ends while the script state still exists, and a later test starts with a new one.
    engine::MusicAndEffects::end();
    ScriptTest::TearDown();
    unsetenv("GAME_AUDIO_OUTPUT");
  }
  std::string dir_;
};

TEST_F(AudioBindingsTest, MusicAndEffectsPlayAndStop) {
  run(R"(
    audio = MusicAndEffects:getInstance()
    audio:playBackgroundMusic(dir .. '/beep.wav', true)
    effect = audio:playEffect(dir .. '/beep.wav')
    missing = audio:playEffect(dir .. '/missing.wav')
  )");
  EXPECT_EQ(eval("audio:isBackgroundMusicPlaying()"), "true") << logText();
  EXPECT_EQ(eval("effect > 0"), "true");
  EXPECT_EQ(eval("missing"), "0");
  // An effects volume of 2 is above the range and reads back as 1, while 0.5 is kept as given.
  run("audio:setEffectsVolume(2) audio:setBackgroundMusicVolume(0.5)");
  EXPECT_EQ(eval("audio:getEffectsVolume() .. ',' .. audio:getBackgroundMusicVolume()"), "1,0.5");
  run("audio:pauseBackgroundMusic()");
  EXPECT_EQ(eval("audio:isBackgroundMusicPlaying()"), "false");
  run("audio:resumeBackgroundMusic() audio:stopBackgroundMusic(true) audio:stopAllEffects()");
  EXPECT_EQ(eval("audio:willPlayBackgroundMusic()"), "false");
  EXPECT_NE(errorOf("audio:playEffect({})").find("'string' expected"), std::string::npos);
}

TEST_F(AudioBindingsTest, EndingThePlayerClearsTheScriptsReference) {
  run("old = MusicAndEffects:getInstance() old:endToLua()");
  EXPECT_EQ(errorOf("old:setEffectsVolume(0.5)"), "invalid 'self' in function 'setEffectsVolume'");
  // A new player, whatever its address, gets a working reference.
  run("new = MusicAndEffects:getInstance() new:setEffectsVolume(0.25)");
  EXPECT_EQ(eval("new:getEffectsVolume()"), "0.25");
  // The old reference must stay dead even if the new player happens to occupy the same memory, so
  // it is tried again once the new one exists.
  EXPECT_EQ(errorOf("old:getEffectsVolume()"), "invalid 'self' in function 'getEffectsVolume'");
}

}  // namespace
