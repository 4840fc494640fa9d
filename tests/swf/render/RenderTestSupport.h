// Helpers of the renderer tests: shape builders, the node-style matrix, a headless GL frame and
// pixel probes, a log capture.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "swf/parse/Bitmap.h"
#include "swf/parse/Font.h"
#include "swf/parse/Shape.h"
#include "swf/render/GlRenderer.h"
#include "swf/render/OffscreenGl.h"

namespace swftest {

using namespace swf;

inline FillStyle solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  FillStyle f;
  f.type = FillType::Solid;
  f.color = RGBA{r, g, b, a};
  return f;
}

// A closed polygon path of straight edges with fill1 = `fill` (twips).
inline Path polygon(const std::vector<std::pair<Twips, Twips>>& pts, uint16_t fill0, uint16_t fill1,
                    uint16_t line = 0) {
  Path p;
  p.fill0 = fill0;
  p.fill1 = fill1;
  p.line = line;
  p.startX = pts[0].first;
  p.startY = pts[0].second;
  for (size_t i = 1; i <= pts.size(); ++i) {
    Edge e;
    e.anchorX = pts[i % pts.size()].first;
    e.anchorY = pts[i % pts.size()].second;
    p.edges.push_back(e);
  }
  return p;
}

inline Path rectPath(Twips x0, Twips y0, Twips x1, Twips y1, uint16_t fill1) {
  return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, 0, fill1);
}

inline std::shared_ptr<ShapeDef> shapeOf(std::vector<FillStyle> fills, std::vector<Path> paths,
                                         std::vector<LineStyle> lines = {}) {
  auto s = std::make_shared<ShapeDef>();
  s->id = 1;
  StyleGroup g;
  g.fills = std::move(fills);
  g.lines = std::move(lines);
  g.paths = std::move(paths);
  s->groups.push_back(std::move(g));
  // Bounds from the path points (controls included), as a parser would give them.
  bool first = true;
  for (const Path& p : s->groups[0].paths) {
    auto add = [&](Twips x, Twips y) {
      if (first) {
        s->bounds = TwipsRect{x, x, y, y};
        first = false;
      }
      s->bounds.xMin = std::min(s->bounds.xMin, x);
      s->bounds.xMax = std::max(s->bounds.xMax, x);
      s->bounds.yMin = std::min(s->bounds.yMin, y);
      s->bounds.yMax = std::max(s->bounds.yMax, y);
    };
    add(p.startX, p.startY);
    for (const Edge& e : p.edges) {
      add(e.anchorX, e.anchorY);
      if (e.curve) add(e.controlX, e.controlY);
    }
  }
  s->edgeBounds = s->bounds;
  return s;
}

inline std::shared_ptr<ShapeDef> rectShape(Twips x0, Twips y0, Twips x1, Twips y1, FillStyle f) {
  return shapeOf({f}, {rectPath(x0, y0, x1, y1, 1)});
}

// The matrix the SWF node hands over: projection (0..w, 0..h, y up) x model-view of a node at
// `pos` px, anchor (0.5, 0.5), content size = frame in twips, scale (s/20, -s/20).
inline void nodeMatrix(int viewW, int viewH, float frameW, float frameH, float posX, float posY,
                       float s, float out[16]) {
  const float sx = s / 20.0f, sy = -s / 20.0f;
  // px = (x - fw/2) * sx + posX ; py = (y - fh/2) * sy + posY ; clip = px * 2 / w - 1
  const float ax = 2.0f / viewW, ay = 2.0f / viewH;
  for (int i = 0; i < 16; ++i) out[i] = 0;
  out[0] = ax * sx;
  out[5] = ay * sy;
  out[10] = 1;
  out[12] = ax * (posX - frameW / 2 * sx) - 1;
  out[13] = ay * (posY - frameH / 2 * sy) - 1;
  out[15] = 1;
}

struct Pixel {
  int r, g, b, a;
};

inline ::testing::AssertionResult near(const Pixel& got, const Pixel& want, int tolerance) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << got.r << "," << got.g << "," << got.b << "," << got.a << ") wanted ("
         << want.r << "," << want.g << "," << want.b << "," << want.a << ") +-" << tolerance;
}

// A headless 200x200 frame (or as given) with a renderer, cleared to white.
class GlFrame {
 public:
  explicit GlFrame(int w = 200, int h = 200) {
    gl_ = swf::render::OffscreenGl::create(w, h, error_);
  }
  bool ok() const { return gl_ != nullptr; }
  const std::string& error() const { return error_; }
  swf::render::OffscreenGl& gl() { return *gl_; }
  int width() const { return gl_->width(); }
  int height() const { return gl_->height(); }

  // The node matrix for a movie of frame 4000x4000 twips (200x200 px) centred in the view.
  DisplayParams params(float scale = 1.0f, float frame = 4000) const {
    DisplayParams p{};
    nodeMatrix(gl_->width(), gl_->height(), frame, frame, gl_->width() / 2.0f, gl_->height() / 2.0f,
               scale, p.matrix);
    p.frameRect = TwipsRect{0, Twips(frame), 0, Twips(frame)};
    return p;
  }
  void clear() { gl_->clear(1, 1, 1, 1); }
  // With SWF_RENDER_DUMP=dir set, each read frame is also written there as a PNG to look at.
  void read() {
    gl_->readPixels(pixels_);
    if (const char* dir = std::getenv("SWF_RENDER_DUMP")) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      std::string err;
      swf::render::writePng(
          std::string(dir) + "/" + info->name() + "_" + std::to_string(dumps_++) + ".png",
          gl_->width(), gl_->height(), pixels_, err);
    }
  }
  // (x, y) with y down from the top row of the image.
  Pixel at(int x, int y) const {
    const uint8_t* p = &pixels_[(size_t(y) * gl_->width() + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  std::string error_;
  std::unique_ptr<swf::render::OffscreenGl> gl_;
  std::vector<uint8_t> pixels_;
  int dumps_ = 0;
};

// Collects engine log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    previous_ = engine::setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { engine::setLogSink(previous_); }
  bool contains(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
  size_t count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
    return n;
  }
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  engine::LogSink previous_;
};

inline std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, raw.data(), uLong(raw.size()));
  out.resize(size);
  return out;
}

// A DefineBitsLossless2 bitmap of straight RGBA pixels (stored premultiplied ARGB as the file
// does).
inline std::shared_ptr<BitmapDef> losslessBitmap(int w, int h, const std::vector<uint32_t>& rgba) {
  auto b = std::make_shared<BitmapDef>();
  b->id = 7;
  b->kind = BitmapKind::Lossless2;
  b->losslessFormat = 5;
  b->width = uint16_t(w);
  b->height = uint16_t(h);
  std::vector<uint8_t> raw;
  for (uint32_t c : rgba) {
    uint8_t r = uint8_t(c >> 24), g = uint8_t(c >> 16), bl = uint8_t(c >> 8), a = uint8_t(c);
    raw.push_back(a);
    raw.push_back(uint8_t(r * a / 255));
    raw.push_back(uint8_t(g * a / 255));
    raw.push_back(uint8_t(bl * a / 255));
  }
  b->data = zlibCompress(raw);
  return b;
}

// Mesa's surfaceless EGL is part of the build's dependencies, so a missing context is a failure.
#define REQUIRE_GL(frame) ASSERT_TRUE((frame).ok()) << "no headless GL: " << (frame).error()

}  // namespace swftest
