// The one clock of the engine; tests replace it so that nothing depends on the wall clock.
#pragma once

#include <functional>

namespace engine {

class Clock {
 public:
  // Seconds since an arbitrary fixed start, monotonic.
  static double now();
  // Replaces the time source; an empty function restores the steady clock.
  static void setSource(std::function<double()> source);
};

}  // namespace engine
