// Intrusive reference counting with per-object ids and the autorelease hand-off.
#pragma once

#include <cstdint>

namespace engine {

// Base of every engine object. An object starts with one reference owned by its creator;
// release() of the last reference deletes it. Counting is not thread-safe: an object is used by
// one thread at a time (construction, and so the id, is safe on any thread).
class Ref {
 public:
  // Called just before a tracked object is destroyed (the script engine clears its references).
  using DestroyHook = void (*)(Ref* object);

  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  void retain();
  // Drops one reference; deletes the object when none is left.
  void release();
  // Hands one reference to the current autorelease pool, released when the frame ends.
  Ref* autorelease();

  unsigned getReferenceCount() const { return referenceCount_; }
  // Unique for the process, never reused; scripts track objects by it.
  uint32_t getObjectId() const { return objectId_; }

  // Marks the object as known to scripts, so its destruction is reported to the hook.
  void setScriptTracked(bool tracked) { scriptTracked_ = tracked; }
  bool isScriptTracked() const { return scriptTracked_; }
  static void setDestroyHook(DestroyHook hook);
  // The script engine's references to this object (its own list; null when there is none), so
  // that a push and the destroy hook find them without a lookup.
  void* scriptReferences() const { return scriptReferences_; }
  void setScriptReferences(void* head) { scriptReferences_ = head; }

 protected:
  Ref();
  virtual ~Ref();

 private:
  unsigned referenceCount_ = 1;
  uint32_t objectId_;
  bool scriptTracked_ = false;
  void* scriptReferences_ = nullptr;
};

// Retains the new value before releasing the old one, so assigning an object to itself is safe.
template <typename T>
void assignRetained(T*& slot, T* value) {
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

}  // namespace engine
