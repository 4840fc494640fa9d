// Pieces of the SWF renderer benchmarks: solid squares, a movie laid one to one onto the view's
// pixels, the frame loop.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "swf/player/Renderer.h"
#include "swf/render/OffscreenGl.h"

namespace benchscene {

// A `size` twips square at (x0, y0) filled with `color`, its bounds set as a parser sets them.
inline std::shared_ptr<swf::ShapeDef> solidSquare(swf::Twips x0, swf::Twips y0, swf::Twips size,
                                                  swf::RGBA color) {
  auto shape = std::make_shared<swf::ShapeDef>();
  shape->id = 1;
  swf::StyleGroup group;
  swf::FillStyle fill;
  fill.type = swf::FillType::Solid;
  fill.color = color;
  group.fills.push_back(fill);
  swf::Path p;
  p.fill1 = 1;
  p.startX = x0;
  p.startY = y0;
  for (auto [x, y] :
       {std::pair{x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}, {x0, y0}}) {
    swf::Edge e;
    e.anchorX = x;
    e.anchorY = y;
    p.edges.push_back(e);
  }
  group.paths.push_back(p);
  shape->groups.push_back(group);
  shape->bounds = shape->edgeBounds = swf::TwipsRect{x0, x0 + size, y0, y0 + size};
  return shape;
}

// Movie space (twips, y down) one to one onto a width x height view's pixels.
inline swf::DisplayParams viewParams(int width, int height) {
  swf::DisplayParams params{};
  params.matrix[0] = 2.0f / (20 * width);
  params.matrix[5] = -2.0f / (20 * height);
  params.matrix[10] = params.matrix[15] = 1;
  params.matrix[12] = -1;
  params.matrix[13] = 1;
  params.frameRect = swf::TwipsRect{0, 20 * width, 0, 20 * height};
  return params;
}

// A headless width x height view, or null with the benchmark skipped for the reason.
inline std::unique_ptr<swf::render::OffscreenGl> headlessView(benchmark::State& state, int width,
                                                              int height) {
  std::string error;
  auto gl = swf::render::OffscreenGl::create(width, height, error);
  if (!gl) state.SkipWithError(error.c_str());
  return gl;
}

// Draws `frame` once (it makes the programs and targets), then once per iteration, and counts
// the frames per second.
template <typename Frame>
void runFrames(benchmark::State& state, Frame&& frame) {
  frame();
  for (auto _ : state) frame();
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace benchscene
