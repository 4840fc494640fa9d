// Packet storage: per-size free lists of heap blocks, used only by the thread that first asked.
#include "PacketStorage.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

namespace packet_storage {
namespace {

// Sizes kept: 128, 256, 512, 1024, 2048 bytes. A block is always a plain malloc block of its
// class's size, so any thread may free it with free(): only the keeping is one thread's.
constexpr size_t kClasses = 5;
constexpr size_t kSmallest = 128;
// At most this many bytes wait in each class's list; a larger burst goes back to the heap.
constexpr size_t kKeptBytesPerClass = 256 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct SizeClass {
  FreeBlock* head = nullptr;
  size_t count = 0;
};

// The lists belong to the first thread that allocates (the main thread, which frames every
// received packet); other threads always use the heap directly.
std::atomic<bool> g_ownerSet{false};
pthread_t g_owner;
SizeClass g_classes[kClasses];

bool onOwnerThread() {
  if (!g_ownerSet.load(std::memory_order_acquire)) {
    static std::atomic<bool> claiming{false};
    if (claiming.exchange(true)) return false;  // another thread is claiming (or has claimed)
    g_owner = pthread_self();
    g_ownerSet.store(true, std::memory_order_release);
    return true;
  }
  return pthread_equal(g_owner, pthread_self()) != 0;
}

// The smallest class that holds `bytes`, or kClasses when blocks of that size are not kept.
size_t classOf(size_t bytes) {
  size_t size = kSmallest;
  for (size_t c = 0; c < kClasses; ++c, size *= 2)
    if (bytes <= size) return c;
  return kClasses;
}

constexpr size_t classSize(size_t c) { return kSmallest << c; }

// The class a freed block can serve again: the largest whose size it holds (the heap's usable
// size is at least what was asked for), or kClasses for blocks too small or far too large.
size_t classServedBy(void* block) {
  const size_t usable = malloc_usable_size(block);
  if (usable < kSmallest || usable >= 2 * classSize(kClasses - 1)) return kClasses;
  size_t c = 0;
  while (c + 1 < kClasses && classSize(c + 1) <= usable) ++c;
  return c;
}

}  // namespace

void* allocate(size_t bytes) {
  const size_t c = classOf(bytes);
  if (c == kClasses) return std::malloc(bytes);
  if (onOwnerThread()) {
    SizeClass& list = g_classes[c];
    if (FreeBlock* block = list.head) {
      list.head = block->next;
      --list.count;
      return block;
    }
  }
  return std::malloc(classSize(c));
}

void release(void* block) {
  if (!block) return;
  if (!onOwnerThread()) {
    std::free(block);
    return;
  }
  const size_t c = classServedBy(block);
  if (c < kClasses) {
    SizeClass& list = g_classes[c];
    if (list.count < kKeptBytesPerClass / classSize(c)) {
      auto* freed = static_cast<FreeBlock*>(block);
      freed->next = list.head;
      list.head = freed;
      ++list.count;
      return;
    }
  }
  std::free(block);
}

}  // namespace packet_storage
