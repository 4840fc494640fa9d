// CallFunc: calls its target's member function (or a function) once, when reached.
#include "engine/actions/CallFunc.h"

#include "engine/scene/Node.h"

namespace engine {

CallFunc* CallFunc::create(Ref* target, SEL_CallFunc selector) {
  if (!target || !selector) return nullptr;
  auto* action = new CallFunc();
  target->retain();
  action->callTarget_ = target;
  action->selector_ = selector;
  action->autorelease();
  return action;
}

CallFunc* CallFunc::create(Ref* target, SEL_CallFuncN selector) {
  if (!target || !selector) return nullptr;
  auto* action = new CallFunc();
  target->retain();
  action->callTarget_ = target;
  action->selectorN_ = selector;
  action->autorelease();
  return action;
}

CallFunc* CallFunc::create(std::function<void(Node*)> function) {
  if (!function) return nullptr;
  auto* action = new CallFunc();
  action->function_ = std::move(function);
  action->autorelease();
  return action;
}

CallFunc::~CallFunc() {
  if (callTarget_) callTarget_->release();
}

void CallFunc::update(float) {
  Node* node = target_;
  if (selector_) {
    (callTarget_->*selector_)();
  } else if (selectorN_) {
    (callTarget_->*selectorN_)(node);
  } else if (function_) {
    // The call may stop or drop this action: the reference keeps it (and the function) alive
    // until the call returns, without copying the function's captures.
    retain();
    function_(node);
    release();
  }
}

}  // namespace engine
