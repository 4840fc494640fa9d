// Instant actions that call back: a member function of a Ref (optionally with the node the
// action runs on), or a plain function (used by the script engine for script handlers).
#pragma once

#include <functional>

#include "engine/actions/Action.h"
#include "engine/base/Selectors.h"

namespace engine {

class CallFunc : public ActionInstant {
 public:
  // (target->*selector)(). The target is retained until the action is destroyed.
  static CallFunc* create(Ref* target, SEL_CallFunc selector);
  // (target->*selector)(node), node = the node the action runs on.
  static CallFunc* create(Ref* target, SEL_CallFuncN selector);
  // function(node).
  static CallFunc* create(std::function<void(Node*)> function);

  void update(float t) override;

 protected:
  CallFunc() = default;
  ~CallFunc() override;

  Ref* callTarget_ = nullptr;  // retained
  SEL_CallFunc selector_ = nullptr;
  SEL_CallFuncN selectorN_ = nullptr;
  std::function<void(Node*)> function_;
};

}  // namespace engine
