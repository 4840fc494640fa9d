// Script reload for authors: the game's scripts restarted in place, without restarting the host.
#pragma once

#include <string>

// Main (GL) thread only, between frames or from a scheduled callback (never from inside a
// script call: the script state is closed and replaced).
class ScriptReload {
 public:
  // The main script the loading layer ran (full path); a reload runs it again.
  static void setMainScript(const std::string& fullPath);
  static const std::string& mainScript();

  // Held touches are cancelled (their script handlers hear "cancelled"), scenes pushed over the
  // bottom one are dropped, and the script state is closed: every handler, scheduled function,
  // observer and tracked reference the scripts registered goes with it, so nothing fires twice.
  // A new state gets the game's bindings and runs the main script again, which loads its
  // modules afresh. The native singletons (connection, packet queue, platform bridge) stay; the
  // handler ids they keep stay too until the new scripts register theirs, and a call through
  // one meanwhile is logged and skipped. False with a log line before the main script ran once.
  static bool reload();

  // While on, the main script's folder is checked twice a second (through the director's
  // scheduler) and a changed, added or removed .lua file anywhere under it reloads the scripts.
  static void watch(bool on);
  static bool isWatching();
};
