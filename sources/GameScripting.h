// What the game's scripts can reach: the one place that opens it, used by the loading layer and
// by the headless script runner.
#pragma once

namespace engine {
class LuaEngine;
}

// Makes `script` the active engine, registers the global pktToluaStr, then opens the engine's
// extension modules, its extra bindings and the game's binding module, in that order.
void openGameScripting(engine::LuaEngine* script);
