// The projection and model-view matrix stacks that drawing code reads (the SWF node multiplies
// the two tops). Column-major like GL. Main (GL) thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/Mat4.h"

namespace engine {

class MatrixStack {
 public:
  enum class Kind { Projection, ModelView };
  // Deeper than this is a push without a pop; refused so it cannot grow without bound.
  static constexpr size_t kMaxDepth = 256;

  static MatrixStack& instance();

  // Copies the top of the stack onto itself. False (with a log line) when the stack is full.
  bool push(Kind kind = Kind::ModelView);
  // Drops the top. Popping the last matrix is refused with a log line and false.
  bool pop(Kind kind = Kind::ModelView);
  void loadIdentity(Kind kind = Kind::ModelView);
  void load(const Mat4& matrix, Kind kind = Kind::ModelView);
  // top = top * matrix (matrix applies first to points).
  void multiply(const Mat4& matrix, Kind kind = Kind::ModelView);

  const Mat4& top(Kind kind = Kind::ModelView) const;
  // The top as 16 floats, column-major.
  void get(Kind kind, float out[16]) const;
  // projection top × model-view top.
  Mat4 projectionTimesModelView() const;
  size_t depth(Kind kind) const;

  // Both stacks back to one identity matrix.
  void reset();

 private:
  MatrixStack();
  std::vector<Mat4>& stack(Kind kind) {
    return kind == Kind::Projection ? projection_ : modelView_;
  }
  const std::vector<Mat4>& stack(Kind kind) const {
    return kind == Kind::Projection ? projection_ : modelView_;
  }
  void changed(Kind kind);

  std::vector<Mat4> projection_;
  std::vector<Mat4> modelView_;
};

}  // namespace engine
