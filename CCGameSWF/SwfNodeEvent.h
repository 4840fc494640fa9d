// One frame listener of a CCSWFNode: a target object and the member function to call on it.
#pragma once

#include "engine/base/Selectors.h"

struct SwfNodeEvent {
  engine::Ref* target = nullptr;  // not retained: its owner removes the listener before it dies
  engine::SEL_MenuHandler callback = nullptr;
};
