// CartonLayer: the loading screen of the start-up chain; one second after it is shown it starts
// the script engine and runs the game's main script.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Layer.h"

class CartonLayer : public engine::Layer {
 public:
  // Autoreleased on success, null (the layer deleted) when init() fails.
  ENGINE_CREATE_FUNC(CartonLayer)

  // Base layer, then "ok" is logged one second later (play()).
  bool init() override;
  void play();

  // Builds the loading text and the animated loading sprite and starts the script engine one
  // second later (next()). Called once, after the layer was added to the platform scene.
  void initScreen();

  // Starts the script engine: makes the default engine the active one, registers pktToluaStr,
  // opens the extension modules, the extra bindings and the game's binding module, then runs
  // "scripts/main.lua" found through the search paths (runMainScript). Runs once per layer.
  void next();

  // The part of next() after the main script's path is known: separators turned into '/',
  // module directories added, __LUA_STARTUP_FILE__ set, the path logged, the file run.
  static void runMainScript(const std::string& fullPath);

  // `path` with every '\' turned into '/'.
  static std::string withForwardSlashes(std::string path);
  // The directories added to the script module search path for the main script at `path`
  // (forward slashes only), in order: its directory, then that directory's parent.
  static std::vector<std::string> moduleDirectories(const std::string& path);

 protected:
  CartonLayer() = default;
};
