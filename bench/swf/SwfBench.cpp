// Load time of a 2100-frame movie of 50 shapes versus reading and inflating it; per-tag parse
// cost; per-frame playback cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "swf/parse/Decompress.h"
#include "swf/parse/MovieParser.h"
#include "swf/player/Player.h"

namespace {

std::string moviePath(const char* comp) {
  return std::string(SWF_MOVIE_DIR) + "/long." + comp + ".swf";
}

const char* compOf(int index) {
  static const char* kComps[] = {"fws", "cws", "zws"};
  return kComps[index];
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

uint64_t tagTotal(const swf::MovieDef& def) {
  uint64_t n = 0;
  for (const auto& [code, count] : def.tagCounts) n += count;
  return n;
}

// The floor: bytes from disk into memory.
void BM_ReadFile(benchmark::State& state) {
  std::string path = moviePath(compOf(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(readFile(path));
  state.SetLabel(compOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ReadFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The floor for compressed movies: reading plus inflating.
void BM_ReadAndInflate(benchmark::State& state) {
  std::string path = moviePath(compOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto bytes = readFile(path);
    std::vector<uint8_t> out;
    swf::MovieHeader header;
    std::string error;
    if (!swf::decompressMovie(bytes.data(), bytes.size(), out, header, error))
      state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(compOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ReadAndInflate)->DenseRange(1, 2)->Unit(benchmark::kMillisecond);

// The whole load as the node does it: open through the opener, read, inflate, parse, instance.
void BM_LoadMovie(benchmark::State& state) {
  swf::registerFileOpener([](const std::string& p) { return swf::File::openStdio(p, "rb"); });
  std::string path = moviePath(compOf(static_cast<int>(state.range(0))));
  auto player = swf::PlayerContext::create();
  for (auto _ : state) {
    auto movie = player->loadMovie(path);
    if (!movie) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(movie.get());
  }
  state.SetLabel(compOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadMovie)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Parsing alone, from the uncompressed file in memory; items are tags, so the rate is per tag.
void BM_ParsePerTag(benchmark::State& state) {
  auto bytes = readFile(moviePath("fws"));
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
  auto bytes = readFile(moviePath("fws"));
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
  auto bytes = readFile(moviePath("fws"));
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
