// A malloc interposer for benches: the program's own malloc, calloc, realloc, aligned
// allocations and operator new count the calls of one thread, then hand over to glibc's.
// Under ASan or TSan the sanitizer owns the allocator, so nothing is interposed there.
#include "bench/support/MainThreadAllocations.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BENCH_INTERPOSE 0
#else
#define BENCH_INTERPOSE 1
#endif

namespace {

std::atomic<bool> counting{false};
pthread_t countedThread;
uint64_t all = 0, operatorNew = 0;  // written by the counted thread only

inline bool counted() {
  return counting.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), countedThread);
}

}  // namespace

namespace benchalloc {

bool available() { return BENCH_INTERPOSE != 0; }

void start() {
  countedThread = pthread_self();
  all = 0;
  operatorNew = 0;
  counting.store(true);
}

Counts stop() {
  counting.store(false);
  return Counts{all, operatorNew};
}

}  // namespace benchalloc

#if BENCH_INTERPOSE

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  if (counted()) ++all;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  if (counted()) ++all;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  if (counted()) ++all;
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t size) {
  if (counted()) ++all;
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

void* operator new(std::size_t size) {
  if (counted()) ++operatorNew;
  if (void* p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }

#endif
