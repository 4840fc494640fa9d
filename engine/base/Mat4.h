// A 4x4 float matrix for 2D scene transforms and projections, column-major like GL expects.
#pragma once

#include <cmath>

#include "engine/base/Geometry.h"

namespace engine {

// m[column * 4 + row]; m[12], m[13], m[14] hold the translation. Pass m directly to
// glUniformMatrix4fv with transpose = GL_FALSE.
struct Mat4 {
  float m[16];

  // The identity.
  constexpr Mat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

  static constexpr Mat4 identity() { return Mat4(); }

  static Mat4 translation(float x, float y, float z = 0) {
    Mat4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
  }

  static Mat4 scaling(float sx, float sy, float sz = 1) {
    Mat4 r;
    r.m[0] = sx;
    r.m[5] = sy;
    r.m[10] = sz;
    return r;
  }

  // Counter-clockwise rotation about the Z axis (the usual maths sense, y up).
  static Mat4 rotationZ(float radians) {
    Mat4 r;
    float c = std::cos(radians), s = std::sin(radians);
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
  }

  // Orthographic projection mapping [left,right]x[bottom,top]x[-near,-far] to the GL cube.
  static Mat4 orthographic(float left, float right, float bottom, float top, float nearZ,
                           float farZ) {
    Mat4 r;
    r.m[0] = 2.0f / (right - left);
    r.m[5] = 2.0f / (top - bottom);
    r.m[10] = -2.0f / (farZ - nearZ);
    r.m[12] = -(right + left) / (right - left);
    r.m[13] = -(top + bottom) / (top - bottom);
    r.m[14] = -(farZ + nearZ) / (farZ - nearZ);
    return r;
  }

  float at(int row, int column) const { return m[column * 4 + row]; }

  // this * o: o is applied first when transforming points.
  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * o.m[c * 4 + k];
        r.m[c * 4 + row] = sum;
      }
    return r;
  }

  // Transforms the point (x, y, 0, 1) and drops z and w (affine transforms only).
  Point transformPoint(const Point& p) const {
    return {m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
  }

  bool operator==(const Mat4& o) const {
    for (int i = 0; i < 16; ++i)
      if (m[i] != o.m[i]) return false;
    return true;
  }
  bool operator!=(const Mat4& o) const { return !(*this == o); }
};

}  // namespace engine
