// Framing throughput: a stream of equal packets handed over in 4096-byte chunks (what one socket
// read gives) through exbuffer_put, with a callback that copies each packet out, against a plain
// memcpy of the same bytes in the same chunks (the floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exbuffer.h"

namespace {

constexpr size_t kStreamBytes = 8 * 1024 * 1024;
constexpr size_t kChunk = 4096;

std::vector<uint8_t> makeStream(size_t packetLen) {
  std::vector<uint8_t> s;
  s.reserve(kStreamBytes + packetLen);
  while (s.size() + packetLen <= kStreamBytes) {
    size_t start = s.size();
    s.resize(start + packetLen, static_cast<uint8_t>(start));
    s[start] = static_cast<uint8_t>(packetLen >> 8);
    s[start + 1] = static_cast<uint8_t>(packetLen);
  }
  return s;
}

uint8_t g_copy[65536];
size_t g_packets = 0;
void copyPacket(char* data, int len) {
  std::memcpy(g_copy, data, static_cast<size_t>(len));
  benchmark::DoNotOptimize(g_copy);
  ++g_packets;
}

void BM_Framing(benchmark::State& state) {
  const size_t packetLen = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> stream = makeStream(packetLen);
  exbuffer* b = exbuffer_new();
  b->packetCallback = copyPacket;
  g_packets = 0;
  for (auto _ : state) {
    for (size_t o = 0; o < stream.size(); o += kChunk) {
      size_t n = std::min(kChunk, stream.size() - o);
      exbuffer_put(b, stream.data(), static_cast<unsigned>(o), static_cast<unsigned>(n));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(g_packets), benchmark::Counter::kIsRate);
  exbuffer_free(&b);
}

// The floor: one memcpy of the same bytes, in the same chunks, into a ring-sized area.
void BM_MemcpyFloor(benchmark::State& state) {
  const size_t packetLen = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> stream = makeStream(packetLen);
  std::vector<uint8_t> ring(102400);
  size_t pos = 0;
  for (auto _ : state) {
    for (size_t o = 0; o < stream.size(); o += kChunk) {
      size_t n = std::min(kChunk, stream.size() - o);
      if (pos + n > ring.size()) pos = 0;
      std::memcpy(ring.data() + pos, stream.data() + o, n);
      benchmark::DoNotOptimize(ring.data());
      pos += n;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

}  // namespace

BENCHMARK(BM_Framing)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFloor)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
