// Bindings of the actions: the action tree, move/scale/fade/delay, Sequence, RepeatForever and a
// CallFunc that calls a script function.
#include <vector>

#include "engine/actions/Action.h"
#include "engine/actions/CallFunc.h"
#include "engine/actions/IntervalActions.h"
#include "engine/actions/Sequence.h"
#include "engine/scene/Node.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"
#include "engine/script/ScriptCallback.h"

namespace engine {
namespace script {
namespace {

// Gives scripts the action classes. Constant tables pair each script name with a wrapper around an
// engine function, and openActionBindings registers them class by class, naming each parent so
// that inherited calls resolve. Most entries are made by templates from plain functions or member
// pointers. Two need more: sequenceCreate reads a varying number of steps from the Lua stack by
// hand, and callFuncCreate keeps a script function to be called when the action runs.
ScaleTo* scaleTo(float duration, float scale) { return ScaleTo::create(duration, scale); }
ScaleTo* scaleToXY(float duration, float sx, float sy) { return ScaleTo::create(duration, sx, sy); }

// CallFunc:create(f): f(node) with the node the action runs on. The handler lives as long as
// the action.
CallFunc* callFuncCreate(lua_State* L, HandlerFunction f) {
  SharedScriptCallback callback = makeScriptCallback(L, f.id);
  return CallFunc::create([callback](Node* node) {
    // Null once the script state is closed, for example when scripts are reloaded; an action still
    // running then does nothing, as there is no stack to push onto.
    if (lua_State* S = callback->state()) {
      pushObject(S, node);
      callback->call(1);
    }
  });
}

// Sequence:create(a1, a2, ...) or Sequence:create({a1, a2, ...}): every step a FiniteTimeAction.
// Variadic, so written by hand in the terms of the other wrappers (same checks and texts).
int sequenceCreate(lua_State* L) {
  // Upvalue 1 is the class table and upvalue 2 the name used in error texts, so the registration
  // must supply both.
  const char* name = lua_tostring(L, lua_upvalueindex(2));
  tolua_Error e;
  if (!lua_rawequal(L, 1, lua_upvalueindex(1)) && !tolua_isusertable(L, 1, "Sequence", 0, &e))
    raiseArgumentError(L, name, &e);
  // Slot 1 is the class, so create(a, b, c) has top 4 and count 3, while create({a, b}) has top 2
  // and takes count 2 from the table. A single action is userdata, not a table, and counts as one
  // step.
  int top = lua_gettop(L);
  bool asTable = top == 2 && lua_istable(L, 2);
  int count = asTable ? static_cast<int>(lua_objlen(L, 2)) : top - 1;
  if (asTable) {
    if (!tolua_isusertypearray(L, 2, "FiniteTimeAction", count, 0, &e))
      raiseArgumentError(L, name, &e);
  } else {
    // tolua_isusertype lets nil pass, so nil is refused separately: create(a, nil, b) raises an
    // error instead of dropping a step.
    for (int i = 2; i <= top; ++i)
      if (tolua_isvaluenil(L, i, &e) || !tolua_isusertype(L, i, "FiniteTimeAction", 0, &e))
        raiseArgumentError(L, name, &e);
  }
  std::vector<FiniteTimeAction*> steps;
  steps.reserve(static_cast<size_t>(count));
  for (int k = 1; k <= count; ++k) {
    void* address =
        asTable ? tolua_tofieldusertype(L, 2, k, nullptr) : tolua_tousertype(L, k + 1, nullptr);
    // The address goes back through Ref* before the downcast, because a cast from void* cannot
    // adjust the pointer. Nil entries in the table form give null and are skipped.
    if (address) steps.push_back(static_cast<FiniteTimeAction*>(static_cast<Ref*>(address)));
  }
  Sequence* sequence = Sequence::create(steps);
  steps = {};
  pushObject(L, sequence);
  return 1;
}

const Function kAction[] = {
    {"getTag", method<&Action::getTag>},
    {"setTag", method<&Action::setTag>},
    {"isDone", method<&Action::isDone>},
    {"getTarget", method<&Action::getTarget>},
    {"getOriginalTarget", method<&Action::getOriginalTarget>},
};
const Function kFiniteTimeAction[] = {
    {"getDuration", method<&FiniteTimeAction::getDuration>},
    {"setDuration", method<&FiniteTimeAction::setDuration>},
};
const Function kActionInterval[] = {
    {"getElapsed", method<&ActionInterval::getElapsed>},
};
const Function kMoveTo[] = {{"create", classFunction<MoveTo, &MoveTo::create>}};
const Function kMoveBy[] = {{"create", classFunction<MoveBy, &MoveBy::create>}};
// One adapter per overload of ScaleTo::create: (duration, scale) scales both axes alike,
// (duration, sx, sy) each on its own.
const Function kScaleTo[] = {
    {"create", overloaded<ClassFn<ScaleTo, &scaleTo>, ClassFn<ScaleTo, &scaleToXY>>},
};
const Function kFadeTo[] = {{"create", classFunction<FadeTo, &FadeTo::create>}};
const Function kFadeIn[] = {{"create", classFunction<FadeIn, &FadeIn::create>}};
const Function kFadeOut[] = {{"create", classFunction<FadeOut, &FadeOut::create>}};
const Function kDelayTime[] = {{"create", classFunction<DelayTime, &DelayTime::create>}};
const Function kSequence[] = {
    {"create", sequenceCreate},
    {"createWithTwoActions", classFunction<Sequence, &Sequence::createWithTwoActions>},
};
const Function kRepeatForever[] = {
    {"create", classFunction<RepeatForever, &RepeatForever::create>},
    {"getInnerAction", method<&RepeatForever::getInnerAction>},
};
// The lua_State parameter of callFuncCreate is filled in by the wrapper; a script passes only the
// function.
const Function kCallFunc[] = {{"create", classFunction<CallFunc, &callFuncCreate>}};

}  // namespace

void openActionBindings(lua_State* L) {
  declareTypes(L, {"Action", "FiniteTimeAction", "ActionInterval", "ActionInstant", "MoveTo",
                   "MoveBy", "ScaleTo", "FadeTo", "FadeIn", "FadeOut", "DelayTime", "Sequence",
                   "RepeatForever", "CallFunc"});
  beginGlobals(L);
  defineClass<Action>(L, "Action", "Ref", kAction);
  defineClass<FiniteTimeAction>(L, "FiniteTimeAction", "Action", kFiniteTimeAction);
  defineClass<ActionInterval>(L, "ActionInterval", "FiniteTimeAction", kActionInterval);
  // Has no functions of its own, but links CallFunc to FiniteTimeAction, which lets a CallFunc
  // pass the type check in sequenceCreate.
  defineClassTable(L, "ActionInstant", "FiniteTimeAction", nullptr, nullptr, 0);
  defineClass<MoveTo>(L, "MoveTo", "ActionInterval", kMoveTo);
  defineClass<MoveBy>(L, "MoveBy", "ActionInterval", kMoveBy);
  defineClass<ScaleTo>(L, "ScaleTo", "ActionInterval", kScaleTo);
  defineClass<FadeTo>(L, "FadeTo", "ActionInterval", kFadeTo);
  defineClass<FadeIn>(L, "FadeIn", "ActionInterval", kFadeIn);
  defineClass<FadeOut>(L, "FadeOut", "ActionInterval", kFadeOut);
  defineClass<DelayTime>(L, "DelayTime", "ActionInterval", kDelayTime);
  defineClass<Sequence>(L, "Sequence", "ActionInterval", kSequence);
  defineClass<RepeatForever>(L, "RepeatForever", "ActionInterval", kRepeatForever);
  defineClass<CallFunc>(L, "CallFunc", "ActionInstant", kCallFunc);
  endGlobals(L);
}

}  // namespace script
}  // namespace engine
