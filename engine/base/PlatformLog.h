// The platform's own log, where lines go when no sink is set: standard output on a desktop,
// the system log on a phone.
#pragma once

#include <string>

namespace engine {

// Writes one line (no trailing newline in `line`) to the platform's log and flushes it. Called
// with the engine's log lock held or from inside a sink; never logs itself.
void writePlatformLogLine(const std::string& line);

}  // namespace engine
