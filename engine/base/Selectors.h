// Member-function callback types of the engine: a Ref target plus one of its member functions.
#pragma once

#include "engine/base/Ref.h"

namespace engine {

class Node;

// Per-frame or interval callback; receives the seconds since its last call.
using SEL_SCHEDULE = void (Ref::*)(float);
// Callback with no argument (CallFunc).
using SEL_CallFunc = void (Ref::*)();
// Callback receiving the node an action runs on (CallFunc with node).
using SEL_CallFuncN = void (Ref::*)(Node*);
// Callback receiving an object (notifications, CallFunc with object).
using SEL_CallFuncO = void (Ref::*)(Ref*);
// Callback receiving the sender (menus, SWF frame listeners).
using SEL_MenuHandler = void (Ref::*)(Ref*);

}  // namespace engine

// Converts &Class::method to the matching selector type; Class must derive from engine::Ref.
#define schedule_selector(X) static_cast<::engine::SEL_SCHEDULE>(&X)
#define callfunc_selector(X) static_cast<::engine::SEL_CallFunc>(&X)
#define callfuncN_selector(X) static_cast<::engine::SEL_CallFuncN>(&X)
#define callfuncO_selector(X) static_cast<::engine::SEL_CallFuncO>(&X)
#define menu_selector(X) static_cast<::engine::SEL_MenuHandler>(&X)
