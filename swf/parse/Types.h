// Value types of SWF geometry and colour: twips, rectangles, affine matrices, colour transforms.
#pragma once

#include <cstdint>

namespace swf {

// Movie geometry is measured in twips, 1/20 of a pixel. Kept as integers as the file stores them.
using Twips = int32_t;
constexpr float kTwipsPerPixel = 20.0f;

// A rectangle in twips as the file stores it: x min, x max, y min, y max; y grows downwards.
struct TwipsRect {
  Twips xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  Twips width() const { return xMax - xMin; }
  Twips height() const { return yMax - yMin; }
  bool operator==(const TwipsRect& o) const {
    return xMin == o.xMin && xMax == o.xMax && yMin == o.yMin && yMax == o.yMax;
  }
};

struct RGBA {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const RGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const RGBA& o) const { return !(*this == o); }
};

// 2x3 affine matrix: x' = a*x + c*y + tx, y' = b*x + d*y + ty, translation in twips.
// In the file's terms a = ScaleX, b = RotateSkew0, c = RotateSkew1, d = ScaleY (16.16 fixed).
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1;
  float tx = 0, ty = 0;

  // this * o: apply o first, then this.
  Matrix operator*(const Matrix& o) const {
    Matrix r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.tx = a * o.tx + c * o.ty + tx;
    r.ty = b * o.tx + d * o.ty + ty;
    return r;
  }
  bool operator==(const Matrix& o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
  }
  bool operator!=(const Matrix& o) const { return !(*this == o); }
  float applyX(float x, float y) const { return a * x + c * y + tx; }
  float applyY(float x, float y) const { return b * x + d * y + ty; }
};

// Colour transform: channel' = clamp(channel * mul + add, 0, 255), per channel r, g, b, a.
// mul comes from the file's 8.8 fixed multipliers (256 = 1.0), add in 0..255 colour units.
struct ColorTransform {
  float mul[4] = {1, 1, 1, 1};
  float add[4] = {0, 0, 0, 0};

  // this * o: apply o first, then this (a child's transform inside its parent's).
  ColorTransform operator*(const ColorTransform& o) const {
    ColorTransform r;
    for (int i = 0; i < 4; ++i) {
      r.mul[i] = mul[i] * o.mul[i];
      r.add[i] = mul[i] * o.add[i] + add[i];
    }
    return r;
  }
  bool operator==(const ColorTransform& o) const {
    for (int i = 0; i < 4; ++i)
      if (mul[i] != o.mul[i] || add[i] != o.add[i]) return false;
    return true;
  }
  bool operator!=(const ColorTransform& o) const { return !(*this == o); }
  bool isIdentity() const { return *this == ColorTransform(); }
  RGBA apply(const RGBA& c) const {
    auto ch = [&](int i, uint8_t v) {
      float f = v * mul[i] + add[i];
      return static_cast<uint8_t>(f < 0 ? 0 : f > 255 ? 255 : f);
    };
    return RGBA{ch(0, c.r), ch(1, c.g), ch(2, c.b), ch(3, c.a)};
  }
};

}  // namespace swf
