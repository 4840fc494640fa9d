// Notification centre: a registration list; posts walk a snapshot so observers may come and go.
#include "engine/core/NotificationCenter.h"

#include <algorithm>

#include "engine/base/Log.h"

namespace engine {

namespace {
// Delivers named posts to a flat list of observers. A post copies the matching entries into a
// snapshot and calls them from there, so the list may change while callbacks run. Removal clears
// an entry's active flag as well as erasing it, and a post under way, which shares the entry,
// reads that flag before the call. The depth counter gives nested posts a snapshot of their own.
NotificationCenter* g_instance = nullptr;
}

NotificationCenter* NotificationCenter::getInstance() {
  if (!g_instance) g_instance = new NotificationCenter();
  return g_instance;
}

void NotificationCenter::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

void NotificationCenter::addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name,
                                     Ref* object) {
  ENGINE_ASSERT(target != nullptr && selector != nullptr, "observer needs a target and selector");
  // The object filter is not part of the pair tested here: a second call with the same target and
  // name but another object changes nothing.
  if (!target || !selector || observerExisted(target, name)) return;
  observers_.push_back(
      std::make_shared<Observer>(Observer{target, selector, nullptr, name, object, true}));
}

void NotificationCenter::addCallbackObserver(Ref* target, std::function<void(Ref*)> callback,
                                             const std::string& name, Ref* object) {
  ENGINE_ASSERT(target != nullptr && callback != nullptr, "observer needs a target and callback");
  if (!target || !callback || observerExisted(target, name)) return;
  observers_.push_back(std::make_shared<Observer>(
      Observer{target, nullptr, std::move(callback), name, object, true}));
}

void NotificationCenter::removeObserver(Ref* target, const std::string& name) {
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if ((*it)->target == target && (*it)->name == name) {
      (*it)->active = false;  // a post in progress holds its own copy of the pointer
      observers_.erase(it);
      return;
    }
  }
}

int NotificationCenter::removeAllObservers(Ref* target) {
  int removed = 0;
  for (auto& observer : observers_)
    if (observer->target == target) {
      observer->active = false;
      ++removed;
    }
  // Marking first and erasing after keeps the walk above valid, and the remaining observers keep
  // their registration order.
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [](const std::shared_ptr<Observer>& o) { return !o->active; }),
                   observers_.end());
  return removed;
}

void NotificationCenter::forgetTarget(Ref* target) {
  if (g_instance) g_instance->removeAllObservers(target);
}

bool NotificationCenter::observerExisted(Ref* target, const std::string& name) const {
  for (const auto& observer : observers_)
    if (observer->target == target && observer->name == name) return true;
  return false;
}

size_t NotificationCenter::observerCount(std::string_view name) const {
  size_t count = 0;
  for (const auto& observer : observers_) count += observer->active && observer->name == name;
  return count;
}

void NotificationCenter::postNotification(std::string_view name, Ref* object) {
  if (postDepth_ == snapshots_.size()) snapshots_.emplace_back();
  std::vector<std::shared_ptr<Observer>>& matching = snapshots_[postDepth_];
  // An observer filtered on object A gets posts carrying A or null, but not one carrying B.
  for (const auto& observer : observers_)
    if (observer->name == name && (!observer->object || !object || observer->object == object))
      matching.push_back(observer);
  // Raised before the first callback, so a post made inside one collects into the next slot
  // instead of appending to the vector being walked.
  ++postDepth_;
  // The snapshot keeps each observer (and its callback) alive while it runs, even when it is
  // removed meanwhile.
  for (const auto& observer : matching) {
    if (!observer->active) continue;
    if (observer->selector) {
      (observer->target->*(observer->selector))(object);
    } else {
      observer->callback(object);
    }
  }
  --postDepth_;
  // The next post at this depth appends to the same vector, so it must be left empty; this also
  // lets go of observers removed meanwhile.
  matching.clear();
}

}  // namespace engine
