// The SWF renderer's own GLES2 shader programs: solid, gradient and bitmap fills, with the colour
// transform applied per fragment. Main (GL) thread only.
#pragma once

#include <cstdint>

namespace swf {
namespace render {

enum class FillKind : uint8_t { Solid, Linear, Radial, Focal, Bitmap };
enum class Spread : uint8_t { Pad, Reflect, Repeat };

// One linked program and its uniform locations (-1 when the program does not use one).
struct GlProgram {
  unsigned id = 0;
  int uMvp = -1;      // mat4: shape space (twips) to clip space
  int uFill = -1;     // mat3: shape space to fill space (gradient unit square, bitmap uv)
  int uColor = -1;    // vec4: solid colour, straight alpha
  int uMul = -1;      // vec4: colour transform multipliers
  int uAdd = -1;      // vec4: colour transform additions, 0..1
  int uFocal = -1;    // float: focal point on the x axis, -1..1
  int uSampler = -1;  // sampler2D on unit 0: gradient ramp or bitmap
  int uPaints = -1;   // vec4 array: the merged draws' paint table
};

// Every variant, compiled on first use. Attribute 0 is the position (vec2, twips), attribute 1
// the coverage (float, 0..1) that multiplies the alpha: antialiasing fringes fade out with it.
class GlPrograms {
 public:
  GlPrograms() = default;
  ~GlPrograms();
  GlPrograms(const GlPrograms&) = delete;
  GlPrograms& operator=(const GlPrograms&) = delete;

  // The program for a fill; null after a log line when it does not compile (then nothing of
  // that kind is drawn). `repeat` applies to bitmaps (repeating vs clipped).
  const GlProgram* get(FillKind kind, Spread spread, bool repeat);
  // The program of merged draws (FillBatch's vertices): the gradient ramps on unit 0, bitmaps on
  // units kBatchFirstBitmapUnit on. Null after a log line on failure.
  const GlProgram* batch();
  // The program of merged draws that hold solid fills alone: the same vertices and table, fewer
  // varyings. Null after a log line on failure (batch() draws them then).
  const GlProgram* solidBatch();
  // Paint entries of the merged programs' table (uniform u_paints, three vectors an entry).
  int batchPaints();
  static constexpr int kMaxBatchPaints = 1024;
  static constexpr int kBatchFirstBitmapUnit = 1;
  static constexpr int kBatchBitmapUnits = 7;  // GLES2 promises 8 units to a fragment shader
  // The batch program that also clips vertices by a coverage texture (on kClipUnit, mapped by
  // the uniform at uFill: clip x, y times .xy plus .zw); it has a bitmap unit less. Null after a
  // log line on failure.
  const GlProgram* clippedBatch();
  static constexpr int kClippedBitmapUnits = kBatchBitmapUnits - 1;
  static constexpr int kClipUnit = kBatchFirstBitmapUnit + kClippedBitmapUnits;
  // Deletes the programs (the context must be current) or forgets them (context gone).
  void release(bool contextAlive);

 private:
  static constexpr int kVariants = 5 * 3 * 2;
  GlProgram programs_[kVariants];
  bool tried_[kVariants] = {};
  // Links a merged-draw program with the paint table sized for this driver into `out`.
  unsigned linkBatch(const char* vertex, const char* fragment, GlProgram& out, const char* what);

  GlProgram batch_, solidBatch_, clipped_;
  bool batchTried_ = false, solidBatchTried_ = false, clippedTried_ = false;
  int batchPaints_ = 0;  // 0 until the driver's limit is read
};

}  // namespace render
}  // namespace swf
