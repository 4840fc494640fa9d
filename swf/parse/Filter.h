// Display-object filters as PlaceObject3 lists them: blurs, shadows, glows, bevels, colour
// matrices and convolutions, in the file's units made plain (pixels, radians, factors).
#pragma once

#include <cstdint>
#include <vector>

#include "swf/parse/Types.h"

namespace swf {

struct Filter {
  enum class Kind : uint8_t {
    DropShadow = 0,
    Blur = 1,
    Glow = 2,
    Bevel = 3,
    GradientGlow = 4,
    Convolution = 5,
    ColorMatrix = 6,
    GradientBevel = 7,
  };
  Kind kind = Kind::Blur;
  float blurX = 0, blurY = 0;  // pixels of the stage (scaled with the view when drawn)
  int passes = 1;              // the filter's quality: how often the blur is run
  // Shadows, glows and bevels.
  RGBA color;                     // shadow or glow colour; a bevel's shadow colour
  RGBA highlight;                 // a bevel's highlight colour
  float angle = 0, distance = 0;  // radians, pixels
  float strength = 1;
  bool inner = false, knockout = false;
  bool compositeSource = true;       // false: the object itself is hidden, only the effect shows
  bool onTop = false;                // bevels
  std::vector<RGBA> gradientColors;  // gradient glows and bevels
  std::vector<uint8_t> gradientRatios;
  // Colour matrix: rows for red, green, blue and alpha, each four factors and an offset
  // (0..255 units) on straight colour.
  float matrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  // Convolution.
  int matrixX = 0, matrixY = 0;
  std::vector<float> kernel;
  float divisor = 1, bias = 0;
  RGBA defaultColor;
  bool clamp = true, preserveAlpha = false;
};

using FilterList = std::vector<Filter>;

}  // namespace swf
