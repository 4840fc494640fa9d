// The steady clock, or a source installed by tests.
#include "engine/base/Clock.h"

#include <chrono>
#include <mutex>

namespace engine {
namespace {
std::mutex g_clockMutex;
std::function<double()> g_source;
}  // namespace

double Clock::now() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_source) return g_source();
  }
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Clock::setSource(std::function<double()> source) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_source = std::move(source);
}

}  // namespace engine
