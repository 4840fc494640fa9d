// Reference counting: ids, retain/release, and the hook that tells scripts an object is gone.
#include "engine/base/Ref.h"

#include <atomic>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"

namespace engine {
namespace {
// Atomic: worker threads build small Ref objects too (byte chunks handed over queues).
std::atomic<uint32_t> g_nextObjectId{1};
Ref::DestroyHook g_destroyHook = nullptr;
}  // namespace

Ref::Ref() : objectId_(g_nextObjectId.fetch_add(1, std::memory_order_relaxed)) {}

Ref::~Ref() {
  if (scriptTracked_ && g_destroyHook) g_destroyHook(this);
}

void Ref::retain() {
  ENGINE_ASSERT(referenceCount_ > 0, "reference count should be greater than 0");
  ++referenceCount_;
}

void Ref::release() {
  ENGINE_ASSERT(referenceCount_ > 0, "reference count should be greater than 0");
  if (--referenceCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
  AutoreleasePool::instance().addObject(this);
  return this;
}

void Ref::setDestroyHook(DestroyHook hook) { g_destroyHook = hook; }

}  // namespace engine
