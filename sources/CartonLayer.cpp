// CartonLayer: the loading screen, then the script engine's start and the main script.
#include "CartonLayer.h"

#include "GameScripting.h"
#include "ScriptReload.h"
#include "engine/actions/Animate.h"
#include "engine/actions/CallFunc.h"
#include "engine/actions/IntervalActions.h"
#include "engine/actions/Sequence.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/script/LuaEngine.h"

namespace {

// Shows an animated loading screen, then hands control to the game's main Lua script. initScreen
// builds the text and sprite and queues next(), which opens the script bindings and resolves the
// script's path. runMainScript then normalises that path, prepares the search directories and the
// start-up global, and runs the file. The timer queued by init() is separate and only logs a line.
const char* const kLoadingText = "加载中，请稍后！";
const char* const kLoadingFont = "Helvetica-Bold";
constexpr float kLoadingFontSize = 30;
const char* const kLoadingSheet = "res/loading/mao.plist";
constexpr float kFrameDelay = 0.5f;
constexpr float kStartDelay = 1.0f;
const char* const kMainScript = "scripts/main.lua";
const char* const kRule = "------------------------------------------------";

}  // namespace

bool CartonLayer::init() {
  if (!engine::Layer::init()) return false;
  runAction(engine::Sequence::createWithTwoActions(
      engine::DelayTime::create(1.0f),
      engine::CallFunc::create(this, callfunc_selector(CartonLayer::play))));
  return true;
}

void CartonLayer::play() { engine::log("ok"); }

void CartonLayer::initScreen() {
  const engine::Size visible = engine::Director::getInstance()->getVisibleSize();
  engine::Label* label = engine::Label::create(kLoadingText, kLoadingFont, kLoadingFontSize);
  if (label) label->setPosition(engine::Point(visible.width * 0.5f, visible.height / 10));

  // The sheet has to be loaded before the sprite and the animation can be built from its frame
  // names.
  engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kLoadingSheet);
  engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName("mao10001.png");
  if (sprite) {
    sprite->setPosition(engine::Point(visible.width * 0.5f, visible.height * 0.5f));
    std::vector<std::string> frames;
    // Yields mao10001.png to mao10008.png; at half a second each, one loop lasts 4 seconds. Only a
    // single digit is appended, so this pattern reaches no further than frame 9.
    for (int i = 1; i <= 8; ++i) frames.push_back("mao1000" + std::to_string(i) + ".png");
    engine::Animation* animation = engine::Animation::createWithFrameNames(frames, kFrameDelay);
    // Without an animation the sprite simply stays still.
    if (engine::Animate* animate = animation ? engine::Animate::create(animation) : nullptr) {
      sprite->runAction(engine::RepeatForever::create(animate));
    }
    addChild(sprite, 0);
  }
  // Added after the sprite at the same z-order, so the text is drawn over it.
  if (label) addChild(label, 0);

  // Queued whether or not the label and sprite were created, so missing art does not hold up the
  // start of the scripts.
  runAction(engine::Sequence::createWithTwoActions(
      engine::DelayTime::create(kStartDelay),
      engine::CallFunc::create(this, callfunc_selector(CartonLayer::next))));
}

void CartonLayer::next() {
  // Must come before the main script, which may use the bindings from its first line.
  openGameScripting(engine::LuaEngine::defaultEngine());
  runMainScript(engine::FileUtils::getInstance()->fullPathForFilename(kMainScript));
}

std::string CartonLayer::withForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// For /game/scripts/main.lua the result is /game/scripts, then /game. For scripts/main.lua it is
// scripts alone, because no slash is left to cut at, and a bare main.lua gives an empty list.
std::vector<std::string> CartonLayer::moduleDirectories(const std::string& path) {
  std::vector<std::string> directories;
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return directories;
  const std::string directory = path.substr(0, slash);
  directories.push_back(directory);
  const size_t parentSlash = directory.find_last_of('/');
  if (parentSlash != std::string::npos) directories.push_back(directory.substr(0, parentSlash));
  return directories;
}

void CartonLayer::runMainScript(const std::string& fullPath) {
  engine::LuaEngine* script = engine::LuaEngine::defaultEngine();
  // Converted first because moduleDirectories looks only for '/'; a path with backslashes alone
  // would give no directories.
  const std::string path = withForwardSlashes(fullPath);
  ScriptReload::setMainScript(path);
  for (const std::string& directory : moduleDirectories(path)) script->addSearchPath(directory);
  // Set through the API, not as script text: a quote or backslash in the path cannot break out.
  script->setGlobalString("__LUA_STARTUP_FILE__", path);
  engine::log("%s", kRule);
  engine::log("LOAD LUA FILE: %s", path.c_str());
  engine::log("%s", kRule);
  // Runs last, so the search paths and the global are in place when the script's first line
  // executes.
  script->runFile(path);
}
