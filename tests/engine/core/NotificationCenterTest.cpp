/*
 * Registers small observers with the shared notification center, posts to them and compares the
 * journal of names they write with the expected call order. Hooks inside the observers add, remove
 * or post while a post is under way, which exercises the center's handling of changes in the
 * middle of a dispatch. The fixture holds the references to the observers, since the center does
 * not retain them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/NotificationCenter.h"

using engine::NotificationCenter;

namespace {

struct Observer : engine::Ref {
  Observer(std::vector<std::string>* journal, std::string name)
      : journal_(journal), name_(std::move(name)) {}
  void heard(engine::Ref* object) {
    journal_->push_back(name_);
    lastObject = object;
    // Runs after the name is recorded, so the journal shows this observer before anything its hook
    // causes.
    if (onHeard) onHeard();
  }
  std::vector<std::string>* journal_;
  std::string name_;
  engine::Ref* lastObject = nullptr;
  std::function<void()> onHeard;
};

struct Thing : engine::Ref {};

class NotificationTest : public ::testing::Test {
 protected:
  // The center goes first because it keeps plain pointers to observers; releasing them earlier
  // would leave it pointing at dead objects.
  void TearDown() override {
    NotificationCenter::destroyInstance();
    for (engine::Ref* r : refs) r->release();
  }
  // The reference from new is kept in refs and given back in TearDown, so tests do not release
  // observers themselves.
  Observer* observer(const std::string& name) {
    auto* o = new Observer(&journal, name);
    refs.push_back(o);
    return o;
  }
  void listen(Observer* o, const std::string& name, engine::Ref* filter = nullptr) {
    center->addObserver(o, callfuncO_selector(Observer::heard), name, filter);
  }

  NotificationCenter* center = NotificationCenter::getInstance();
  std::vector<engine::Ref*> refs;
  std::vector<std::string> journal;
};

TEST_F(NotificationTest, PostsReachTheObserversOfTheNameInRegistrationOrder) {
  Observer* a = observer("a");
  Observer* b = observer("b");
  Observer* other = observer("other");
  listen(b, "APP_ENTER_BACKGROUND");
  listen(a, "APP_ENTER_BACKGROUND");
  listen(a, "APP_ENTER_BACKGROUND");  // one registration per target and name
  listen(other, "APP_ENTER_FOREGROUND");
  auto* thing = new Thing();
  refs.push_back(thing);
  center->postNotification("APP_ENTER_BACKGROUND", thing);
  // "b" comes first because it registered first, although "a" was created earlier. The repeated
  // registration of "a" adds no second entry.
  EXPECT_EQ(journal, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(a->lastObject, thing);
  EXPECT_TRUE(center->observerExisted(a, "APP_ENTER_BACKGROUND"));
  EXPECT_FALSE(center->observerExisted(a, "APP_ENTER_FOREGROUND"));
  // Observers are not retained.
  EXPECT_EQ(a->getReferenceCount(), 1u);
}

TEST_F(NotificationTest, AnObjectFilterLetsThroughOnlyThatObjectOrNone) {
  auto* mine = new Thing();
  auto* theirs = new Thing();
  refs.push_back(mine);
  refs.push_back(theirs);
  Observer* picky = observer("picky");
  listen(picky, "changed", mine);
  center->postNotification("changed", theirs);
  center->postNotification("changed", mine);
  center->postNotification("changed");
  // Of three posts, the one with the other object is held back. The one with the matching object
  // and the one with no object get through.
  EXPECT_EQ(journal, (std::vector<std::string>{"picky", "picky"}));
}

TEST_F(NotificationTest, RemovalAndAdditionDuringAPostAreSafe) {
  Observer* first = observer("first");
  Observer* removed = observer("removed");
  Observer* self = observer("self");
  Observer* added = observer("added");
  listen(first, "n");
  listen(self, "n");
  listen(removed, "n");
  first->onHeard = [&] {
    // This observer is registered but its turn has not come, so the running post must skip it. The
    // one added next has to wait for the following post.
    center->removeObserver(removed, "n");
    listen(added, "n");
  };
  self->onHeard = [&] { center->removeAllObservers(self); };
  center->postNotification("n");
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "self"}));
  journal.clear();
  // Without its hook, the second post changes no registrations and shows the state the first one
  // left behind.
  first->onHeard = nullptr;
  center->postNotification("n");
  // "self" and "removed" are gone for good, and "added" is heard for the first time.
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "added"}));
}

TEST_F(NotificationTest, PostsFromInsideAPostFinishBeforeTheOuterPostGoesOn) {
  Observer* outerFirst = observer("outer first");
  Observer* outerLast = observer("outer last");
  Observer* inner = observer("inner");
  Observer* deepest = observer("deepest");
  listen(outerFirst, "outer");
  listen(outerLast, "outer");
  listen(inner, "inner");
  listen(deepest, "deepest");
  // Three posts are nested here: "outer" starts "inner", which starts "deepest". The last outer
  // observer is called only when both inner posts have returned.
  outerFirst->onHeard = [&] { center->postNotification("inner"); };
  inner->onHeard = [&] { center->postNotification("deepest"); };
  const std::vector<std::string> once{"outer first", "inner", "deepest", "outer last"};
  center->postNotification("outer");
  EXPECT_EQ(journal, once);
  journal.clear();
  center->postNotification("outer");  // the snapshots of every depth are used again
  EXPECT_EQ(journal, once);
}

TEST_F(NotificationTest, CallbackObserversAndRemoveAllCountTheirRegistrations) {
  Observer* owner = observer("owner");
  int calls = 0;
  center->addCallbackObserver(
      owner, [&](engine::Ref*) { ++calls; }, "x");
  center->addCallbackObserver(
      owner, [&](engine::Ref*) { calls += 10; }, "x");  // ignored
  center->addCallbackObserver(
      owner,
      [&](engine::Ref*) {
        ++calls;
        // This drops the owner's registration for "x" as well, so the third post below reaches
        // nobody.
        center->removeAllObservers(owner);  // the running callback removes itself
      },
      "y");
  center->postNotification("x");
  center->postNotification("y");
  center->postNotification("x");
  // One call from the first "x" and one from "y". Had the second callback for "x" been accepted,
  // the first post would have added 10 more.
  EXPECT_EQ(calls, 2);
  // The return value is the number of registrations removed, and the callback has already removed
  // them all.
  EXPECT_EQ(center->removeAllObservers(owner), 0);
  listen(owner, "x");
  listen(owner, "z");
  EXPECT_EQ(center->removeAllObservers(owner), 2);
  center->postNotification("nobody listens");
  // The selector registrations would have written the owner's name, but they were removed before
  // the last post.
  EXPECT_TRUE(journal.empty());
}

}  // namespace
