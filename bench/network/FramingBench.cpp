// Framing throughput: a stream of equal packets handed over in 4096-byte chunks (what one socket
// read gives) through exbuffer_put, with a callback that only counts and touches each packet
// (what framing itself costs, not what a receiver does with the bytes), against a plain memcpy of
// the same bytes in the same chunks into a ring of the same size (the floor). The goal for 1 KiB
// packets is at most 2x the floor (ratio_to_memcpy, both timed in the same iterations).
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

// Puts the stream through the record in chunks of what one socket read gives.
void frameStream(exbuffer* b, const std::vector<uint8_t>& stream) {
  for (size_t o = 0; o < stream.size(); o += kChunk) {
    size_t n = std::min(kChunk, stream.size() - o);
    exbuffer_put(b, stream.data(), static_cast<unsigned>(o), static_cast<unsigned>(n));
  }
}

// The floor: one memcpy of the same bytes, in the same chunks, into a ring of the record's size.
void copyStream(std::vector<uint8_t>& ring, size_t& pos, const std::vector<uint8_t>& stream) {
  for (size_t o = 0; o < stream.size(); o += kChunk) {
    size_t n = std::min(kChunk, stream.size() - o);
    if (pos + n > ring.size()) pos = 0;
    std::memcpy(ring.data() + pos, stream.data() + o, n);
    benchmark::DoNotOptimize(ring.data());
    pos += n;
  }
}

// Both, alternating per iteration: ratio_to_memcpy is framing time over floor time.
void BM_FramingVsMemcpy(benchmark::State& state) {
  const size_t packetLen = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> stream = makeStream(packetLen);
  exbuffer* b = exbuffer_new();
  b->packetCallback = countPacket;
  g_packets = 0;
  std::vector<uint8_t> ring(102400);
  size_t pos = 0;
  double framing = 0, floor = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    frameStream(b, stream);
    auto middle = std::chrono::steady_clock::now();
    copyStream(ring, pos, stream);
    auto end = std::chrono::steady_clock::now();
    framing += std::chrono::duration<double>(middle - start).count();
    floor += std::chrono::duration<double>(end - middle).count();
  }
  benchmark::DoNotOptimize(g_touched);
  exbuffer_free(&b);
  state.counters["framing_GB_per_s"] =
      static_cast<double>(state.iterations() * stream.size()) / framing / 1e9;
  state.counters["memcpy_GB_per_s"] =
      static_cast<double>(state.iterations() * stream.size()) / floor / 1e9;
  state.counters["packets_per_s"] = static_cast<double>(g_packets) / framing;
  state.counters["ratio_to_memcpy"] = framing / floor;
}

}  // namespace

BENCHMARK(BM_FramingVsMemcpy)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);
