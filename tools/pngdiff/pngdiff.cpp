// pngdiff: compares a render with a reference image pixel by pixel, as the reference tests count
// outliers, with a heat map and a dump of both images' pixels over a rectangle.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "swf/render/OffscreenGl.h"

namespace {

// Loads two PNGs of equal size and takes, for each pixel, the largest difference among its four
// channels. That one number decides whether the pixel is an outlier and colours the heat map; the
// summary is printed first, then the optional map is written and the optional dump printed. Bad
// arguments give status 2 and unreadable or unequal images give 1. Outliers do not change the
// status, so callers must read the count from the text.
const char* kUsage =
    "usage: pngdiff ACTUAL EXPECTED [--tolerance T] [--heat OUT.png] [--dump X,Y,W,H]\n"
    "\n"
    "Prints how many pixels differ from EXPECTED by more than T (0-255, default 0) in any of\n"
    "their four channels, and the largest difference. --heat writes an image that is red where a\n"
    "pixel is beyond the tolerance and green as bright as the difference below it; --dump prints\n"
    "both images' RGBA over the rectangle.\n";

int usage(int status) {
  std::fputs(kUsage, status == 0 ? stdout : stderr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  int tolerance = 0;
  std::string heat;
  // Zero width and height leave the dump loops empty when no --dump is given.
  int dump[4] = {0, 0, 0, 0};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches none of the value branches and ends in the "--"
    // branch as a usage error.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") return usage(0);
    if (arg == "--tolerance" && hasValue) {
      tolerance = std::atoi(argv[++i]);
    } else if (arg == "--heat" && hasValue) {
      heat = argv[++i];
    } else if (arg == "--dump" && hasValue) {
      if (std::sscanf(argv[++i], "%d,%d,%d,%d", &dump[0], &dump[1], &dump[2], &dump[3]) != 4)
        return usage(2);
    } else if (arg.rfind("--", 0) == 0) {
      return usage(2);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) return usage(2);
  int w = 0, h = 0, ew = 0, eh = 0;
  std::vector<uint8_t> a, e;
  std::string error;
  if (!swf::render::readPng(files[0], w, h, a, error) ||
      !swf::render::readPng(files[1], ew, eh, e, error)) {
    std::fprintf(stderr, "pngdiff: %s\n", error.c_str());
    return 1;
  }
  if (w != ew || h != eh) {
    std::fprintf(stderr, "pngdiff: sizes differ: %dx%d against %dx%d\n", w, h, ew, eh);
    return 1;
  }
  const size_t pixels = size_t(w) * size_t(h);
  // Filling with 255 makes the map opaque, since the loop below sets only red, green and blue.
  std::vector<uint8_t> map(pixels * 4, 255);
  size_t outliers = 0;
  int largest = 0;
  for (size_t p = 0; p < pixels; ++p) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[p * 4 + c]) - int(e[p * 4 + c])));
    largest = std::max(largest, d);
    outliers += d > tolerance;
    map[p * 4] = d > tolerance ? 255 : 0;
    // Scaled by 8 so that small differences show: 5 gives 40, and 32 or more is capped at 255.
    map[p * 4 + 1] = uint8_t(std::min(255, d * 8));
    map[p * 4 + 2] = 0;
  }
  std::printf("%zu outliers beyond %d; largest difference %d\n", outliers, tolerance, largest);
  if (!heat.empty() && !swf::render::writePng(heat, w, h, map, error)) {
    std::fprintf(stderr, "pngdiff: %s\n", error.c_str());
    return 1;
  }
  // The rectangle is clipped to the image, so parts outside it print nothing.
  for (int y = std::max(0, dump[1]); y < std::min(h, dump[1] + dump[3]); ++y)
    for (int x = std::max(0, dump[0]); x < std::min(w, dump[0] + dump[2]); ++x) {
      const uint8_t* p = &a[(size_t(y) * w + x) * 4];
      const uint8_t* q = &e[(size_t(y) * w + x) * 4];
      std::printf("(%d,%d) actual %02x%02x%02x%02x expected %02x%02x%02x%02x\n", x, y, p[0], p[1],
                  p[2], p[3], q[0], q[1], q[2], q[3]);
    }
  return 0;
}
