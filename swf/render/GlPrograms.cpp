// The SWF renderer's own GLES2 shader programs: solid, gradient and bitmap fills.
#include "swf/render/GlPrograms.h"

#include <algorithm>
#include <string>

#include "engine/graphics/GpuState.h"
#include "engine/graphics/ShaderCompiler.h"

namespace swf {
namespace render {

namespace {

const char* kVertex = R"(
attribute vec2 a_position;
attribute float a_coverage;
uniform mat4 u_mvp;
uniform mat3 u_fill;
varying highp vec2 v_fill;
varying mediump float v_coverage;
void main() {
  gl_Position = u_mvp * vec4(a_position, 0.0, 1.0);
  v_fill = (u_fill * vec3(a_position, 1.0)).xy;
  v_coverage = a_coverage;
}
)";

// Colours are straight alpha until the last step; the output is premultiplied, blended with
// ONE, ONE_MINUS_SRC_ALPHA.
const char* kFragmentHead = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying highp vec2 v_fill;
varying mediump float v_coverage;
uniform vec4 u_color;
uniform vec4 u_mul;
uniform vec4 u_add;
uniform float u_focal;
uniform sampler2D u_sampler;
vec4 finish(vec4 c) {
  c = clamp(c * u_mul + u_add, 0.0, 1.0);
  c.a *= v_coverage;
  return vec4(c.rgb * c.a, c.a);
}
float spread(float t) {
#if defined(SPREAD_REPEAT)
  return fract(t);
#elif defined(SPREAD_REFLECT)
  return 1.0 - abs(mod(t, 2.0) - 1.0);
#else
  return clamp(t, 0.0, 1.0);
#endif
}
vec4 ramp(float t) {
  // 256 colours, each for a 256th of the way, not blended with the next.
  return texture2D(u_sampler, vec2((min(floor(spread(t) * 256.0), 255.0) + 0.5) / 256.0, 0.5));
}
)";

const char* kFragmentBody[] = {
    // Solid
    "void main() { gl_FragColor = finish(u_color); }\n",
    // Linear: the gradient square -1..1 runs left to right.
    "void main() { gl_FragColor = finish(ramp((v_fill.x + 1.0) * 0.5)); }\n",
    // Radial
    "void main() { gl_FragColor = finish(ramp(length(v_fill))); }\n",
    // Focal: t is where p lies on the ray from the focal point to the unit circle.
    R"(void main() {
  vec2 f = vec2(u_focal, 0.0);
  vec2 d = v_fill - f;
  float dd = dot(d, d);
  float t = 0.0;
  if (dd > 1e-12) {
    float fd = dot(f, d);
    float disc = fd * fd - dd * (dot(f, f) - 1.0);
    float s = (-fd + sqrt(max(disc, 0.0))) / dd;
    t = s > 1e-6 ? 1.0 / s : 1.0;
  }
  gl_FragColor = finish(ramp(t));
}
)",
    // Bitmap: premultiplied texels, straightened for the colour transform.
    R"(void main() {
#ifdef BITMAP_REPEAT
  vec2 uv = fract(v_fill);
#else
  vec2 uv = clamp(v_fill, 0.0, 1.0);
#endif
  vec4 t = texture2D(u_sampler, uv);
  vec3 rgb = t.a > 0.0 ? t.rgb / t.a : vec3(0.0);
  gl_FragColor = finish(vec4(rgb, t.a));
}
)",
};

// The merged programs' fragment shaders start with this: high precision where the driver has it.
const char* kBatchFragmentPrecision = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
)";

// PAINT_VECTORS (three per paint entry) is defined before this, from the driver's limit.
const char* kBatchVertex = R"(
attribute vec3 a_position;
attribute vec4 a_fill;  // fill-space x, y; coverage; paint entry
uniform vec4 u_paints[PAINT_VECTORS];
varying mediump vec4 v_color;
varying mediump vec4 v_add;
varying highp vec3 v_fill;
varying highp vec4 v_paint;
#ifdef CLIP_LOOKUP
// Clip x, y to the coverage texture's texel centres; the vertex's clip as (channel, id).
uniform highp vec4 u_clipMap;
varying highp vec2 v_clipUv;
varying mediump vec2 v_clip;
#endif
void main() {
  gl_Position = vec4(a_position, 1.0);
#ifdef CLIP_LOOKUP
  float clip = floor((a_fill.w + 0.5) / 1024.0);
  v_clip = vec2(floor(clip / 256.0), clip - floor(clip / 256.0) * 256.0);
  v_clipUv = a_position.xy * u_clipMap.xy + u_clipMap.zw;
  int entry = int(a_fill.w - clip * 1024.0 + 0.5) * 3;
#else
  int entry = int(a_fill.w + 0.5) * 3;
#endif
  v_color = u_paints[entry];
  v_add = u_paints[entry + 1];
  v_paint = u_paints[entry + 2];
  v_fill = a_fill.xyz;
}
)";

// The batch program for batches of solid fills alone: the same vertices and paint table, and one
// varying, the colour premultiplied by the vertex's coverage. A solid's colour is the same at
// the three vertices and coverage is interpolated linearly, so this is the full program's kind 0
// to rounding. Each varying is stored per vertex (a tiler's parameter buffer, a software
// rasteriser's binned triangles): a batch without gradients or bitmaps carries one, not four.
const char* kSolidBatchVertex = R"(
attribute vec3 a_position;
attribute vec4 a_fill;  // fill-space x, y (unused); coverage; paint entry
uniform vec4 u_paints[PAINT_VECTORS];
varying mediump vec4 v_color;
void main() {
  gl_Position = vec4(a_position, 1.0);
  vec4 c = u_paints[int(a_fill.w + 0.5) * 3];
  float a = c.a * a_fill.z;
  v_color = vec4(c.rgb * a, a);
}
)";

const char* kSolidBatchFragment = R"(
varying mediump vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

// Kind 0 is a solid whose colour is transformed already; the gradients and bitmaps do what the fill
// programs do, a gradient's ramp in a row of the shared ramp texture, a bitmap on a unit of its own
// (units 1-7, picked per vertex: the textures have no mipmaps, so sampling in a branch is exact).
const char* kBatchFragment = R"(
varying mediump vec4 v_color;
varying mediump vec4 v_add;
varying highp vec3 v_fill;
varying highp vec4 v_paint;
uniform sampler2D u_sampler;
uniform sampler2D u_bitmap1;
uniform sampler2D u_bitmap2;
uniform sampler2D u_bitmap3;
uniform sampler2D u_bitmap4;
uniform sampler2D u_bitmap5;
uniform sampler2D u_bitmap6;
uniform sampler2D u_bitmap7;
float spread(float t, float mode) {
  if (mode > 1.5) return 1.0 - abs(mod(t, 2.0) - 1.0);
  if (mode > 0.5) return fract(t);
  return clamp(t, 0.0, 1.0);
}
vec4 bitmapTexel(float unit, vec2 uv) {
  if (unit < 1.5) return texture2D(u_bitmap1, uv);
  if (unit < 2.5) return texture2D(u_bitmap2, uv);
  if (unit < 3.5) return texture2D(u_bitmap3, uv);
  if (unit < 4.5) return texture2D(u_bitmap4, uv);
  if (unit < 5.5) return texture2D(u_bitmap5, uv);
  if (unit < 6.5) return texture2D(u_bitmap6, uv);
  return texture2D(u_bitmap7, uv);
}
void main() {
  float kind = v_paint.x;
  if (kind < 0.5) {
    float a = v_color.a * v_fill.z;
    gl_FragColor = vec4(v_color.rgb * a, a);
    return;
  }
  vec2 p = v_fill.xy;
  vec4 c;
  if (kind > 3.5) {
    // Premultiplied texels, straightened for the colour transform.
    vec4 t = bitmapTexel(v_paint.z, v_paint.y > 0.5 ? fract(p) : clamp(p, 0.0, 1.0));
    c = vec4(t.a > 0.0 ? t.rgb / t.a : vec3(0.0), t.a);
  } else {
    float t;
    if (kind < 1.5) {
      t = (p.x + 1.0) * 0.5;
    } else if (kind < 2.5) {
      t = length(p);
    } else {
      vec2 f = vec2(v_paint.w, 0.0);
      vec2 d = p - f;
      float dd = dot(d, d);
      t = 0.0;
      if (dd > 1e-12) {
        float fd = dot(f, d);
        float disc = fd * fd - dd * (dot(f, f) - 1.0);
        float s = (-fd + sqrt(max(disc, 0.0))) / dd;
        t = s > 1e-6 ? 1.0 / s : 1.0;
      }
    }
    c = texture2D(u_sampler, vec2((min(floor(spread(t, v_paint.y) * 256.0), 255.0) + 0.5) / 256.0, v_paint.z));
  }
  c = clamp(c * v_color + v_add, 0.0, 1.0);
  c.a *= v_fill.z;
  gl_FragColor = vec4(c.rgb * c.a, c.a);
}
)";

// The clipped batch program: the fill above becomes shade() (its text is put after "#define main
// shade"), run only for fragments whose vertex has no clip or whose texel of the coverage
// texture (unit 7; the program has six bitmap units, so u_bitmap7 is never sampled) holds the
// clip's id in its channel. Shading sits in the branch so that blocks wholly outside a mask
// skip it.
const char* kClipHead = "#define main shade\n";
const char* kClipMain = R"(
#undef main
uniform sampler2D u_clip;
varying highp vec2 v_clipUv;
varying mediump vec2 v_clip;
bool insideClip() {
  if (v_clip.x < 0.5) return true;
  vec4 m = texture2D(u_clip, v_clipUv);
  float id = v_clip.x < 1.5 ? m.r : (v_clip.x < 2.5 ? m.g : m.b);
  return abs(id * 255.0 - v_clip.y) < 0.5;
}
void main() {
  if (insideClip())
    shade();
  else
    discard;
}
)";

// Compiles and links a program with a_position at 0 and `secondAttribute` at 1; 0 on failure
// (logged, naming `what`).
unsigned link(const std::string& vertex, const std::string& fragment, const char* secondAttribute,
              const std::string& what) {
  const engine::graphics::AttribBinding attribs[] = {{0, "a_position"}, {1, secondAttribute}};
  return engine::graphics::buildProgram(vertex, fragment, attribs, "swf render: " + what);
}

}  // namespace

GlPrograms::~GlPrograms() = default;

const GlProgram* GlPrograms::get(FillKind kind, Spread spread, bool repeat) {
  int k = int(kind), s = kind == FillKind::Solid || kind == FillKind::Bitmap ? 0 : int(spread);
  int r = kind == FillKind::Bitmap && repeat ? 1 : 0;
  int index = (k * 3 + s) * 2 + r;
  GlProgram& p = programs_[index];
  if (tried_[index]) return p.id ? &p : nullptr;
  tried_[index] = true;

  std::string defines;
  if (spread == Spread::Repeat) defines += "#define SPREAD_REPEAT 1\n";
  if (spread == Spread::Reflect) defines += "#define SPREAD_REFLECT 1\n";
  if (r) defines += "#define BITMAP_REPEAT 1\n";
  std::string what = "fill program " + std::to_string(index);
  unsigned prog = link(kVertex, defines + kFragmentHead + kFragmentBody[k], "a_coverage", what);
  if (!prog) return nullptr;
  p.id = prog;
  using engine::graphics::uniformLocation;
  p.uMvp = uniformLocation(prog, "u_mvp");
  p.uFill = uniformLocation(prog, "u_fill");
  p.uColor = uniformLocation(prog, "u_color");
  p.uMul = uniformLocation(prog, "u_mul");
  p.uAdd = uniformLocation(prog, "u_add");
  p.uFocal = uniformLocation(prog, "u_focal");
  p.uSampler = uniformLocation(prog, "u_sampler");
  // Binds the program through the shared state cache, which then knows it is current.
  engine::graphics::setSamplerUnit(prog, p.uSampler, 0);
  return &p;
}

int GlPrograms::batchPaints() {
  // The paint table takes what the driver gives a vertex shader, a few vectors left over.
  if (!batchPaints_)
    batchPaints_ = std::clamp((engine::graphics::GpuState::maxVertexUniformVectors() - 8) / 3, 1,
                              kMaxBatchPaints);
  return batchPaints_;
}

unsigned GlPrograms::linkBatch(const char* vertex, const char* fragment, GlProgram& out,
                               const char* what) {
  const engine::graphics::AttribBinding attribs[] = {{0, "a_position"}, {1, "a_fill"}};
  const std::string source =
      "#define PAINT_VECTORS " + std::to_string(batchPaints() * 3) + "\n" + vertex;
  const unsigned prog = engine::graphics::buildProgram(
      source, std::string(kBatchFragmentPrecision) + fragment, attribs, what);
  out.id = prog;
  if (prog) out.uPaints = engine::graphics::uniformLocation(prog, "u_paints");
  return prog;
}

const GlProgram* GlPrograms::batch() {
  if (batchTried_) return batch_.id ? &batch_ : nullptr;
  batchTried_ = true;
  const unsigned prog =
      linkBatch(kBatchVertex, kBatchFragment, batch_, "swf render: batch program");
  if (!prog) return nullptr;
  batch_.uSampler = engine::graphics::uniformLocation(prog, "u_sampler");
  engine::graphics::setSamplerUnit(prog, batch_.uSampler, 0);
  for (int unit = kBatchFirstBitmapUnit; unit < kBatchFirstBitmapUnit + kBatchBitmapUnits; ++unit) {
    const std::string name = "u_bitmap" + std::to_string(unit);
    engine::graphics::setSamplerUnit(prog, engine::graphics::uniformLocation(prog, name.c_str()),
                                     unit);
  }
  return &batch_;
}

const GlProgram* GlPrograms::clippedBatch() {
  if (!batch()) return nullptr;
  if (clippedTried_) return clipped_.id ? &clipped_ : nullptr;
  clippedTried_ = true;
  const std::string vertex = std::string("#define CLIP_LOOKUP 1\n") + kBatchVertex;
  const std::string fragment = std::string(kClipHead) + kBatchFragment + kClipMain;
  const unsigned prog =
      linkBatch(vertex.c_str(), fragment.c_str(), clipped_, "swf render: clipped batch program");
  if (!prog) return nullptr;
  clipped_.uFill = engine::graphics::uniformLocation(prog, "u_clipMap");
  engine::graphics::setSamplerUnit(prog, engine::graphics::uniformLocation(prog, "u_clip"),
                                   kClipUnit);
  clipped_.uSampler = engine::graphics::uniformLocation(prog, "u_sampler");
  engine::graphics::setSamplerUnit(prog, clipped_.uSampler, 0);
  for (int unit = kBatchFirstBitmapUnit; unit < kBatchFirstBitmapUnit + kClippedBitmapUnits;
       ++unit) {
    const std::string name = "u_bitmap" + std::to_string(unit);
    engine::graphics::setSamplerUnit(prog, engine::graphics::uniformLocation(prog, name.c_str()),
                                     unit);
  }
  return &clipped_;
}

const GlProgram* GlPrograms::solidBatch() {
  if (!solidBatchTried_) {
    solidBatchTried_ = true;
    linkBatch(kSolidBatchVertex, kSolidBatchFragment, solidBatch_,
              "swf render: solid batch program");
  }
  return solidBatch_.id ? &solidBatch_ : nullptr;
}

void GlPrograms::release(bool contextAlive) {
  for (GlProgram* merged : {&batch_, &solidBatch_, &clipped_}) {
    if (contextAlive) engine::graphics::deleteProgram(merged->id);
    *merged = GlProgram();
  }
  batchTried_ = solidBatchTried_ = clippedTried_ = false;
  for (int i = 0; i < kVariants; ++i) {
    if (contextAlive) engine::graphics::deleteProgram(programs_[i].id);
    programs_[i] = GlProgram();
    tried_[i] = false;
  }
}

}  // namespace render
}  // namespace swf
