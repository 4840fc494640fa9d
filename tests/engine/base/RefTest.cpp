/*
 * Follows reference-counted objects from creation to destruction by letting each destructor raise
 * a counter owned by the test. The tests pair retain, release and autorelease calls and then read
 * the counter, so a reference too many or too few shows as a wrong number of deaths. Object ids,
 * the destroy hook and autoreleased strings are checked as well.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include "engine/base/String.h"

namespace {

struct Counted : engine::Ref {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  // The counter is not owned, so it must outlive the object.
  ~Counted() override { ++*deaths_; }
  int* deaths_;
};

TEST(Ref, StartsWithOneReferenceAndDiesOnLastRelease) {
  int deaths = 0;
  auto* obj = new Counted(&deaths);
  EXPECT_EQ(obj->getReferenceCount(), 1u);
  obj->retain();
  obj->release();
  EXPECT_EQ(deaths, 0);
  obj->release();
  EXPECT_EQ(deaths, 1);
}

TEST(Ref, AutoreleasedObjectsDieWhenThePoolDrains) {
  int deaths = 0;
  auto* kept = new Counted(&deaths);
  kept->autorelease();
  // The pool's pending release and this extra reference make two; draining the pool leaves one,
  // while the next object has only the pool's and dies.
  kept->retain();
  (new Counted(&deaths))->autorelease();
  EXPECT_TRUE(engine::AutoreleasePool::instance().contains(kept));
  engine::AutoreleasePool::instance().clear();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(kept->getReferenceCount(), 1u);
  kept->release();
  EXPECT_EQ(deaths, 2);
}

TEST(Ref, ObjectIdsAreUniqueAndNeverReused) {
  int deaths = 0;
  std::set<uint32_t> ids;
  for (int i = 0; i < 100; ++i) {
    auto* obj = new Counted(&deaths);
    // The second member of insert's result is false for an id already in the set. Each object is
    // released within its round, so the allocator may hand out the same address again, but the id
    // must differ.
    EXPECT_TRUE(ids.insert(obj->getObjectId()).second);
    obj->release();
  }
}

// Worker threads build small Ref objects (byte chunks) while the main thread builds its own.
TEST(Ref, ObjectIdsStayUniqueWhenThreadsCreateObjectsAtOnce) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      int deaths = 0;
      for (int i = 0; i < kEach; ++i) {
        auto* obj = new Counted(&deaths);
        // Each thread appends only to its own inner vector, and the outer one has its full size
        // before the threads start, so no lock is needed.
        ids[t].push_back(obj->getObjectId());
        obj->release();
      }
    });
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

engine::Ref* g_destroyed = nullptr;

TEST(Ref, DestroyHookSeesOnlyTrackedObjects) {
  // The lambda captures nothing and reports through the global instead.
  engine::Ref::setDestroyHook([](engine::Ref* r) { g_destroyed = r; });
  int deaths = 0;
  auto* plain = new Counted(&deaths);
  plain->release();
  EXPECT_EQ(g_destroyed, nullptr);
  auto* tracked = new Counted(&deaths);
  tracked->setScriptTracked(true);
  tracked->release();
  // Only the pointer value is compared, since the object is already gone.
  EXPECT_EQ(g_destroyed, tracked);
  engine::Ref::setDestroyHook(nullptr);
}

TEST(Ref, AssignRetainedKeepsSelfAssignmentAlive) {
  int deaths = 0;
  Counted* slot = nullptr;
  auto* obj = new Counted(&deaths);
  engine::assignRetained(slot, obj);
  obj->release();
  // The slot holds the only reference here, so releasing the old value before retaining the new
  // one would destroy the object.
  engine::assignRetained(slot, slot);
  EXPECT_EQ(deaths, 0);
  // The type is spelled out because nullptr gives the template nothing to deduce it from.
  engine::assignRetained<Counted>(slot, nullptr);
  EXPECT_EQ(deaths, 1);
}

TEST(String, CreateIsAutoreleasedAndKeepsUtf8) {
  auto* s = engine::String::create("加载中");
  EXPECT_STREQ(s->getCString(), "加载中");
  EXPECT_TRUE(engine::AutoreleasePool::instance().contains(s));
  engine::AutoreleasePool::instance().clear();
}

}  // namespace
