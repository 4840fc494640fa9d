// Counts heap allocations made on the main thread while counting is on: every malloc-family
// call (the GL driver's included) and, among them, the C++ operator new calls (our code).
#pragma once

#include <cstdint>

namespace benchalloc {

struct Counts {
  uint64_t all = 0;          // malloc, calloc, realloc, memalign family, operator new
  uint64_t operatorNew = 0;  // operator new and new[] alone
};

// Whether the interposer is built in (not under the sanitizers, which own malloc themselves).
bool available();
// Starts counting on the calling thread, which becomes the counted one.
void start();
// Stops counting and returns what the counted thread allocated since start().
Counts stop();

}  // namespace benchalloc
