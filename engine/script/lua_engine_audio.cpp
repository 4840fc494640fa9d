// Bindings of sound: MusicAndEffects (background music and effects).
#include <string>

#include "engine/audio/MusicAndEffects.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"

namespace engine {
namespace script {
namespace {

using Audio = MusicAndEffects;

// Lets scripts control background music and sound effects through one shared player. A script
// fetches the player with getInstance and calls the methods in kAudio on it; small adapters split
// calls with an optional last argument into one function per argument count. After endToLua the
// script has to fetch the player again before its next call.
Audio* audio() { return Audio::getInstance(); }
// Frees the player; the instance's reference is cleared so that a later call through it fails
// cleanly instead of reaching freed memory (getInstance() makes a new player).
void endAudio(Audio*, lua_State* L) {
  Audio::end();
  // Index 1 is the receiver of the method call. L comes from the wrapper and is not a script
  // argument.
  clearReference(L, 1);
}
// Leaves looping to the player's own default; playMusic2 passes the script's choice on.
void playMusic1(Audio* a, const std::string& path) { a->playBackgroundMusic(path); }
void playMusic2(Audio* a, const std::string& path, bool loop) {
  a->playBackgroundMusic(path, loop);
}
void stopMusic0(Audio* a) { a->stopBackgroundMusic(); }
void stopMusic1(Audio* a, bool releaseData) { a->stopBackgroundMusic(releaseData); }
unsigned playEffect1(Audio* a, const std::string& path) { return a->playEffect(path); }
unsigned playEffect2(Audio* a, const std::string& path, bool loop) {
  return a->playEffect(path, loop);
}
bool isMusicPlaying(Audio* a) { return a->isBackgroundMusicPlaying(); }
void preloadMusic(Audio* a, const std::string& path) { a->preloadBackgroundMusic(path); }
void preloadEffect(Audio* a, const std::string& path) { a->preloadEffect(path); }
void unloadEffect(Audio* a, const std::string& path) { a->unloadEffect(path); }

// The word end is reserved in Lua, so player:end() does not parse; endToLua is the name that works
// with the colon syntax, and the plain name needs player["end"](player).
const Function kAudio[] = {
    {"getInstance", classFunction<Audio, &audio>},
    {"endToLua", method<&endAudio>},
    {"end", method<&endAudio>},
    {"preloadBackgroundMusic", method<&preloadMusic>},
    {"playBackgroundMusic", overloaded<Method<&playMusic1>, Method<&playMusic2>>},
    {"stopBackgroundMusic", overloaded<Method<&stopMusic0>, Method<&stopMusic1>>},
    {"pauseBackgroundMusic", method<&Audio::pauseBackgroundMusic>},
    {"resumeBackgroundMusic", method<&Audio::resumeBackgroundMusic>},
    {"rewindBackgroundMusic", method<&Audio::rewindBackgroundMusic>},
    {"willPlayBackgroundMusic", method<&Audio::willPlayBackgroundMusic>},
    {"isBackgroundMusicPlaying", method<&isMusicPlaying>},
    {"getBackgroundMusicVolume", method<&Audio::getBackgroundMusicVolume>},
    {"setBackgroundMusicVolume", method<&Audio::setBackgroundMusicVolume>},
    {"playEffect", overloaded<Method<&playEffect1>, Method<&playEffect2>>},
    {"pauseEffect", method<&Audio::pauseEffect>},
    {"resumeEffect", method<&Audio::resumeEffect>},
    {"stopEffect", method<&Audio::stopEffect>},
    {"pauseAllEffects", method<&Audio::pauseAllEffects>},
    {"resumeAllEffects", method<&Audio::resumeAllEffects>},
    {"stopAllEffects", method<&Audio::stopAllEffects>},
    {"preloadEffect", method<&preloadEffect>},
    {"unloadEffect", method<&unloadEffect>},
    {"getEffectsVolume", method<&Audio::getEffectsVolume>},
    {"setEffectsVolume", method<&Audio::setEffectsVolume>},
};

}  // namespace

void openAudioBindings(lua_State* L) {
  declareTypes(L, {"MusicAndEffects"});
  beginGlobals(L);
  // The empty parent keeps the player outside the Ref classes, so retain and release are not among
  // its script methods.
  defineClass<Audio>(L, "MusicAndEffects", "", kAudio);
  endGlobals(L);
}

}  // namespace script
}  // namespace engine
