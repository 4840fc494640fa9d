// Text to pixels: fonts found through fontconfig (a family name, with a style suffix such as
// "Helvetica-Bold" split off, falling back to an installed sans font and per character to any
// font that has the glyph) or a font file path, rendered with FreeType. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Image;

class FontRasterizer {
 public:
  // Longer texts are refused: the pixels are sized from the text.
  static constexpr size_t kMaxCodepoints = 16384;

  struct FontChoice {
    std::string family;  // as asked, style suffix removed
    bool bold = false;   // asked for bold
    bool italic = false;
    std::vector<std::string> files;  // candidate files, best first (a path name gives one)
    std::vector<int> faceIndices;
    std::vector<bool> fileIsBold;  // the face is bold itself (no synthetic emboldening)
  };

  static FontRasterizer& instance();

  // Finds the fonts for a name. False with a log line when a font file path does not exist or
  // fontconfig knows no font at all.
  bool resolve(const std::string& fontName, FontChoice* choice);

  // Renders UTF-8 text (lines split at '\n', each centred) at size pixels into out: white RGBA
  // with the glyph coverage as alpha, the text box as its size. Empty text gives an empty image
  // and true. False with a log line for a missing font, a bad size, or a text too large.
  bool render(const std::string& utf8, const std::string& fontName, float size, Image* out);

  // Splits "Family-Style" into family and style flags; exposed for tests.
  static void splitStyle(const std::string& name, std::string* family, bool* bold, bool* italic);

  // Closes every font (FreeType faces and library).
  void reset();

 private:
  FontRasterizer() = default;
  ~FontRasterizer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
