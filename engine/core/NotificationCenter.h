// Named notifications: observers (a target and a member function) receive every post of a name.
// Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Selectors.h"

namespace engine {

class NotificationCenter {
 public:
  static NotificationCenter* getInstance();
  // Drops the singleton and every registration (tests; teardown).
  static void destroyInstance();

  // Registers (target->*selector)(object) for posts of `name`. With a non-null `object` filter
  // only posts carrying that same object (or no object) are delivered. One registration per
  // target+name: a second call for the same pair is ignored. Neither target nor object is
  // retained: an observer must remove itself before it is destroyed.
  void addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name,
                   Ref* object = nullptr);
  // The same with a function (the script engine wraps script handlers in one). `target` is the
  // registration's owner for removal and the one-per-name rule; it may be any non-null Ref.
  void addCallbackObserver(Ref* target, std::function<void(Ref*)> callback, const std::string& name,
                           Ref* object = nullptr);
  void removeObserver(Ref* target, const std::string& name);
  // Removes every registration of the target; returns how many there were.
  int removeAllObservers(Ref* target);
  // The same on the live centre, without creating one: called as objects are destroyed, so an
  // observer that forgot to remove itself is never called after its end.
  static void forgetTarget(Ref* target);
  bool observerExisted(Ref* target, const std::string& name) const;
  // How many active registrations `name` has.
  size_t observerCount(std::string_view name) const;

  // Calls every observer of `name`, in registration order. Observers removed during the post are
  // not called any more; observers added during the post first receive the next post. A post
  // allocates nothing once the snapshot of its nesting depth has grown to the observers it meets.
  void postNotification(std::string_view name, Ref* object = nullptr);

 private:
  NotificationCenter() = default;
  struct Observer {
    Ref* target;
    SEL_CallFuncO selector;
    std::function<void(Ref*)> callback;
    std::string name;
    Ref* object;
    bool active = true;
  };
  std::vector<std::shared_ptr<Observer>> observers_;
  // One snapshot of the matching observers per depth of nested posts (an observer may post),
  // kept with their capacity; a deque, so growing it never moves a snapshot in use.
  std::deque<std::vector<std::shared_ptr<Observer>>> snapshots_;
  size_t postDepth_ = 0;
};

}  // namespace engine
