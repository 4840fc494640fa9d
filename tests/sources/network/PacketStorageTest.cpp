// Packet storage: every block it hands out holds the bytes asked for, whether it is fresh or a
// reused one, and blocks may be given back on another thread than the one that got them. (Run
// under ASan, a block smaller than asked for or handed out twice is a reported error.)
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "PacketStorage.h"

namespace {

// Sizes at and around the kept classes' edges, and past the largest one.
const size_t kSizes[] = {1,    127,  128,  129,  200,  256,  257,
                         1000, 1024, 2048, 2049, 4095, 4096, 70000};

// Fills every block with its own byte, then checks no other block's filling overwrote it.
void fillAndCheck(const std::vector<void*>& blocks, const std::vector<size_t>& sizes) {
  for (size_t i = 0; i < blocks.size(); ++i)
    std::memset(blocks[i], static_cast<int>(i & 0xFF), sizes[i]);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    for (size_t b = 0; b < sizes[i]; ++b)
      ASSERT_EQ(bytes[b], static_cast<unsigned char>(i & 0xFF)) << "block " << i << " byte " << b;
  }
}

TEST(PacketStorage, ReusedBlocksHoldWhatIsAskedAndAreNeverSharedOut) {
  std::vector<void*> blocks;
  std::vector<size_t> sizes;
  for (int round = 0; round < 3; ++round) {
    // Rounds after the first get reused blocks, which then serve every size of their class.
    for (int r = 0; r < 50; ++r) {
      for (size_t size : kSizes) {
        void* block = packet_storage::allocate(size);
        ASSERT_NE(block, nullptr);
        blocks.push_back(block);
        sizes.push_back(size);
      }
    }
    fillAndCheck(blocks, sizes);
    for (void* block : blocks) packet_storage::release(block);
    blocks.clear();
    sizes.clear();
  }
  packet_storage::release(nullptr);
}

// Only the first thread that allocates keeps blocks; others use the heap, and a block may go back
// on either side.
TEST(PacketStorage, BlocksMayBeGivenBackOnAnotherThread) {
  void* keeper = packet_storage::allocate(100);  // this thread keeps from now on, if first
  std::vector<void*> fromWorker;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) fromWorker.push_back(packet_storage::allocate(150));
  });
  worker.join();
  std::vector<size_t> sizes(fromWorker.size(), 150);
  fillAndCheck(fromWorker, sizes);
  for (void* block : fromWorker) packet_storage::release(block);  // kept here, or freed

  std::vector<void*> mine;
  for (int i = 0; i < 100; ++i) mine.push_back(packet_storage::allocate(150));
  fillAndCheck(mine, sizes);
  std::thread releaser([&] {
    for (void* block : mine) packet_storage::release(block);
    packet_storage::release(keeper);
  });
  releaser.join();
}

}  // namespace
