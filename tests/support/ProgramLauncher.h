// How a test starts one of the built programs: a cross build's binaries run only through the
// emulator (GAME_PROGRAM_LAUNCHER, its words separated by spaces; empty on a native build), since
// no binfmt handler is assumed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// True when the test programs themselves run under an emulator.
inline bool underEmulator() { return std::string(GAME_PROGRAM_LAUNCHER).size() > 0; }

// The shell command text that runs `program` (quoted by the caller as it needs).
inline std::string launchedCommand(const std::string& program) {
  return underEmulator() ? std::string(GAME_PROGRAM_LAUNCHER) + " " + program : program;
}

// The argument vector that runs `program`: the launcher's words, then the program.
inline std::vector<std::string> launchedArgv(const std::string& program) {
  std::vector<std::string> argv;
  std::istringstream words(GAME_PROGRAM_LAUNCHER);
  for (std::string word; words >> word;) argv.push_back(word);
  argv.push_back(program);
  return argv;
}

}  // namespace testsupport
