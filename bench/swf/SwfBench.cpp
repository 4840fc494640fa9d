// Load time of a 2100-frame movie of 50 shapes against its floor (one read into a buffer of the
// file's size, one uncompress); per-tag parse cost; per-frame playback cost.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"
#include "tests/swf/support/SwfTestSupport.h"

namespace {

std::string moviePath(int comp) {
  static const char* kComps[] = {"fws", "cws", "zws"};
  return swftest::moviePath("long", kComps[comp]);
}

const char* compOf(int index) {
  static const char* kComps[] = {"fws", "cws", "zws"};
  return kComps[index];
}

uint64_t tagTotal(const swf::MovieDef& def) {
  uint64_t n = 0;
  for (const auto& [code, count] : def.tagCounts) n += count;
  return n;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The floor of a load: the file read into a buffer of its size with one read, then, for a
// compressed movie, one uncompress into a buffer of the length its header gives. Nothing of it
// is parsed. Returns the uncompressed movie's size (0 on failure).
size_t readAndUncompress(const std::string& path, std::vector<uint8_t>& file,
                         std::vector<uint8_t>& movie) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size < 8) {
    std::fclose(f);
    return 0;
  }
  file.resize(size_t(st.st_size));
  size_t got = std::fread(file.data(), 1, file.size(), f);
  std::fclose(f);
  if (got != file.size()) return 0;
  const size_t length = le32(file.data() + 4);
  if (file[0] == 'F') return length;
  movie.resize(length - 8);
  if (file[0] == 'C') {
    uLongf out = uLongf(movie.size());
    if (uncompress(movie.data(), &out, file.data() + 8, uLong(file.size() - 8)) != Z_OK) return 0;
    return size_t(out) + 8;
  }
  // ZWS: compressed length (4), LZMA properties (5), raw LZMA1 data.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (file.size() < 17 ||
      lzma_properties_decode(&filters[0], nullptr, file.data() + 12, 5) != LZMA_OK)
    return 0;
  size_t inPos = 0, outPos = 0;
  lzma_ret rc = lzma_raw_buffer_decode(filters, nullptr, file.data() + 17, &inPos, file.size() - 17,
                                       movie.data(), &outPos, movie.size());
  free(filters[0].options);
  return rc == LZMA_OK || rc == LZMA_STREAM_END || outPos == movie.size() ? outPos + 8 : 0;
}

// The floor alone.
void BM_LoadFloor(benchmark::State& state) {
  const std::string path = moviePath(int(state.range(0)));
  std::vector<uint8_t> file, movie;
  for (auto _ : state) {
    file.clear();
    movie.clear();
    file.shrink_to_fit();  // a load gets no buffers from the one before
    movie.shrink_to_fit();
    if (!readAndUncompress(path, file, movie)) state.SkipWithError("floor read failed");
    benchmark::DoNotOptimize(movie.data());
  }
  state.SetLabel(compOf(int(state.range(0))));
}
BENCHMARK(BM_LoadFloor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The whole load as the node does it: open through the opener, read, inflate, parse, instance.
void BM_LoadMovie(benchmark::State& state) {
  swf::registerFileOpener([](const std::string& p) { return swf::File::openStdio(p, "rb"); });
  const std::string path = moviePath(int(state.range(0)));
  auto player = swf::PlayerContext::create();
  for (auto _ : state) {
    auto movie = player->loadMovie(path);
    if (!movie) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(movie.get());
  }
  state.SetLabel(compOf(int(state.range(0))));
}
BENCHMARK(BM_LoadMovie)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The load goal: load and floor timed alternately in each iteration, so both see the same
// machine; `ratio` is load time over floor time (run with --benchmark_repetitions=3 for the
// median). Each load is a fresh definition: the one before is gone, so nothing is shared.
void BM_LoadOverFloor(benchmark::State& state) {
  swf::registerFileOpener([](const std::string& p) { return swf::File::openStdio(p, "rb"); });
  const std::string path = moviePath(int(state.range(0)));
  auto player = swf::PlayerContext::create();
  double loadSeconds = 0, floorSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    std::vector<uint8_t> file, bytes;
    const auto t0 = Clock::now();
    if (!readAndUncompress(path, file, bytes)) state.SkipWithError("floor read failed");
    benchmark::DoNotOptimize(bytes.data());
    const auto t1 = Clock::now();
    auto movie = player->loadMovie(path);
    if (!movie) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(movie.get());
    const auto t2 = Clock::now();
    floorSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["floor_ms"] = 1e3 * floorSeconds / double(state.iterations());
  state.counters["load_ms"] = 1e3 * loadSeconds / double(state.iterations());
  state.counters["ratio"] = floorSeconds > 0 ? loadSeconds / floorSeconds : 0;
  state.SetLabel(compOf(int(state.range(0))));
}
BENCHMARK(BM_LoadOverFloor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Parsing alone, from the uncompressed file in memory; items are tags, so the rate is per tag.
void BM_ParsePerTag(benchmark::State& state) {
  auto bytes = swftest::readFile(moviePath(0));
  uint64_t tags = 0;
  for (auto _ : state) {
    std::string error;
    auto def = swf::parseMovie(bytes.data(), bytes.size(), error);
    if (!def) {
      state.SkipWithError(error.c_str());
      break;
    }
    tags = tagTotal(*def);
    benchmark::DoNotOptimize(def.get());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tags));
  state.counters["tags"] = static_cast<double>(tags);
}
BENCHMARK(BM_ParsePerTag)->Unit(benchmark::kMillisecond);

// Playback: one frame of 50 moved shapes per iteration, wrapping at the end.
void BM_AdvanceFrame(benchmark::State& state) {
  auto bytes = swftest::readFile(moviePath(0));
  std::string error;
  auto def = swf::parseMovie(bytes.data(), bytes.size(), error);
  if (!def) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto movie = swf::MovieInstance::create(swf::MovieDefinition::create(def));
  for (auto _ : state) movie->advance(1.0f / 24);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdvanceFrame);

// A backwards jump rebuilds the display list from frame 0 up to the target.
void BM_GotoBackwards(benchmark::State& state) {
  auto bytes = swftest::readFile(moviePath(0));
  std::string error;
  auto def = swf::parseMovie(bytes.data(), bytes.size(), error);
  if (!def) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto movie = swf::MovieInstance::create(swf::MovieDefinition::create(def));
  for (auto _ : state) {
    state.PauseTiming();
    movie->gotoFrame(2099);
    state.ResumeTiming();
    movie->gotoFrame(static_cast<int>(state.range(0)));
  }
}
BENCHMARK(BM_GotoBackwards)->Arg(0)->Arg(1000)->Arg(2098)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
