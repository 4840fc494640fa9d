// The host's touches and back key: window pixels converted to design units for the input router.
#pragma once

namespace engine {

// Main (GL) thread only; the host calls between frames, in the order the events happened.
class TouchDispatcher {
 public:
  enum class Phase { kBegan, kMoved, kEnded, kCancelled };

  // A touch at window pixel (x, y) (origin top left, as the host's surface reports it),
  // converted through the director's resolution policy (letterbox taken out) and routed to the
  // running scene's nodes. A coordinate that is not a finite number drops the event with a log
  // line.
  static void dispatch(Phase phase, int id, float x, float y);
  // The device's back key, offered to the running scene; logged when no node handles it.
  static void backKey();
  // Cancels every held touch (the app goes to the background).
  static void cancelAll();
};

}  // namespace engine
