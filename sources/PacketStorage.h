// Memory for packets: blocks from the system heap, with freed ones kept for reuse by the thread
// that receives packets, so a busy connection does not go to the allocator twice per packet.
#pragma once

#include <cstddef>

namespace packet_storage {

// A block of at least `bytes` bytes from the system heap (null when none can be had). Blocks up to
// kLargestKept bytes that the receiving thread freed before are handed out again first.
void* allocate(size_t bytes);
// Gives back a block from allocate() (null is ignored). The receiving thread keeps a bounded
// number per size for reuse; everything else goes back to the heap at once.
void release(void* block);

constexpr size_t kLargestKept = 2048;

}  // namespace packet_storage
