// Matrix stacks: bounded push/pop, load and multiply on the top.
#include "engine/render/MatrixStack.h"

#include <cstring>

#include "engine/base/Log.h"
#include "engine/render/QuadRenderer.h"

namespace engine {

// Keeps two matrix stacks in one shared object: the projection and the model-view. The constructor
// seeds both through reset() and pop refuses to remove the last matrix, so the top always exists.
// When load, multiply or pop is about to alter the projection, changed() first has QuadRenderer
// draw its queued quads, because they take the projection at draw time. Model-view changes need no
// such draw.
MatrixStack& MatrixStack::instance() {
  static MatrixStack stacks;
  return stacks;
}

MatrixStack::MatrixStack() {
  projection_.reserve(8);
  modelView_.reserve(64);
  reset();
}

void MatrixStack::reset() {
  projection_.assign(1, Mat4::identity());
  modelView_.assign(1, Mat4::identity());
}

void MatrixStack::changed(Kind kind) {
  // Batched quads are already in world space; only the projection is a uniform of the batch.
  if (kind == Kind::Projection) QuadRenderer::instance().flush();
}

bool MatrixStack::push(Kind kind) {
  auto& s = stack(kind);
  if (s.size() >= kMaxDepth) {
    log("MatrixStack: push refused, %s stack is %zu deep",
        kind == Kind::Projection ? "projection" : "model-view", s.size());
    return false;
  }
  Mat4 copy = s.back();
  s.push_back(copy);
  return true;
}

bool MatrixStack::pop(Kind kind) {
  auto& s = stack(kind);
  if (s.size() <= 1) {
    log("MatrixStack: pop refused, %s stack holds one matrix",
        kind == Kind::Projection ? "projection" : "model-view");
    return false;
  }
  // The flush must come before the matrix goes, while the projection the queued quads belong to is
  // still on top.
  changed(kind);
  s.pop_back();
  return true;
}

void MatrixStack::loadIdentity(Kind kind) { load(Mat4::identity(), kind); }

void MatrixStack::load(const Mat4& matrix, Kind kind) {
  auto& s = stack(kind);
  // Loading an equal matrix returns before changed(), so it does not cut a batch of quads short.
  if (s.back() == matrix) return;
  changed(kind);
  s.back() = matrix;
}

void MatrixStack::multiply(const Mat4& matrix, Kind kind) {
  changed(kind);
  auto& s = stack(kind);
  // The new matrix goes on the right: with a top that moves x by 10, multiplying by a scale of 2
  // takes x = 1 to 12, not 22.
  s.back() = s.back() * matrix;
}

const Mat4& MatrixStack::top(Kind kind) const { return stack(kind).back(); }

void MatrixStack::get(Kind kind, float out[16]) const {
  std::memcpy(out, stack(kind).back().m, sizeof(float) * 16);
}

Mat4 MatrixStack::projectionTimesModelView() const {
  return projection_.back() * modelView_.back();
}

size_t MatrixStack::depth(Kind kind) const { return stack(kind).size(); }

}  // namespace engine
