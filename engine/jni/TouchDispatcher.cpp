// Touches and the back key from the host, converted to design units and routed to the scene.
#include "engine/jni/TouchDispatcher.h"

#include <cmath>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/InputRouter.h"

namespace engine {

// All four phases share one conversion, so a touch's start, moves and end reach the router in the
// same design units, under the id the host gave.
void TouchDispatcher::dispatch(Phase phase, int id, float x, float y) {
  // Tested before the conversion because NaN and infinity survive arithmetic, and NaN compares
  // false against every bound. The router is not called for such an event, whatever its phase.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    log("TouchDispatcher: touch %d at a position that is not a number; dropped", id);
    return;
  }
  const Point location = Director::getInstance()->convertToGL(Point(x, y));
  InputRouter& router = InputRouter::shared();
  switch (phase) {
    case Phase::kBegan:
      router.touchBegan(id, location);
      break;
    case Phase::kMoved:
      router.touchMoved(id, location);
      break;
    case Phase::kEnded:
      router.touchEnded(id, location);
      break;
    case Phase::kCancelled:
      router.touchCancelled(id, location);
      break;
  }
}

// The router's result only decides whether to log; the host gets no answer.
void TouchDispatcher::backKey() {
  if (!InputRouter::shared().backKey()) log("TouchDispatcher: back key; no node handled it");
}

void TouchDispatcher::cancelAll() { InputRouter::shared().cancelAllTouches(); }

}  // namespace engine
