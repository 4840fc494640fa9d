// The platform's own log, where lines go when no sink is set: standard output on a desktop,
// the system log on a phone.
#pragma once

#include <cstddef>

namespace engine {

// Writes `size` bytes of log text: lines end in '\n', and a line may arrive in pieces. Called
// with the engine's log lock held; never logs itself.
void writePlatformLog(const char* text, size_t size);
// Makes what was written visible (standard output: a flush). Same calling rules.
void flushPlatformLog();

}  // namespace engine
