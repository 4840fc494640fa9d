// Framing throughput: a stream of equal packets handed over in 4096-byte chunks (what one socket
// read gives) through exbuffer_put, with a callback that only counts and touches each packet
// (what framing itself costs, not what a receiver does with the bytes), against a plain memcpy of
// the same bytes in the same chunks into a ring of the same size (the floor). The goal for 1 KiB
// packets is at most 2x the floor: compare the two rows' bytes_per_second in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

size_t g_packets = 0;
unsigned g_touched = 0;
void countPacket(char* data, int len) {
  g_touched += static_cast<unsigned char>(data[len - 1]);
  ++g_packets;
}

void BM_Framing(benchmark::State& state) {
  const size_t packetLen = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> stream = makeStream(packetLen);
  exbuffer* b = exbuffer_new();
  b->packetCallback = countPacket;
  g_packets = 0;
  for (auto _ : state) {
    for (size_t o = 0; o < stream.size(); o += kChunk) {
      size_t n = std::min(kChunk, stream.size() - o);
      exbuffer_put(b, stream.data(), static_cast<unsigned>(o), static_cast<unsigned>(n));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  benchmark::DoNotOptimize(g_touched);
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

// Both in one benchmark, alternating per iteration: ratio_to_memcpy is framing time over floor
// time.
void BM_FramingVsMemcpy(benchmark::State& state) {
  const size_t packetLen = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> stream = makeStream(packetLen);
  exbuffer* b = exbuffer_new();
  b->packetCallback = countPacket;
  std::vector<uint8_t> ring(102400);
  size_t pos = 0;
  double framing = 0, floor = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (size_t o = 0; o < stream.size(); o += kChunk) {
      size_t n = std::min(kChunk, stream.size() - o);
      exbuffer_put(b, stream.data(), static_cast<unsigned>(o), static_cast<unsigned>(n));
    }
    auto middle = std::chrono::steady_clock::now();
    for (size_t o = 0; o < stream.size(); o += kChunk) {
      size_t n = std::min(kChunk, stream.size() - o);
      if (pos + n > ring.size()) pos = 0;
      std::memcpy(ring.data() + pos, stream.data() + o, n);
      benchmark::DoNotOptimize(ring.data());
      pos += n;
    }
    auto end = std::chrono::steady_clock::now();
    framing += std::chrono::duration<double>(middle - start).count();
    floor += std::chrono::duration<double>(end - middle).count();
  }
  benchmark::DoNotOptimize(g_touched);
  exbuffer_free(&b);
  state.counters["ratio_to_memcpy"] = framing / floor;
}

BENCHMARK(BM_Framing)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingVsMemcpy)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFloor)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
