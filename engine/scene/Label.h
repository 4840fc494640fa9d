// A text label: UTF-8 text in a font (a fontconfig family such as "Helvetica-Bold", style suffix
// honoured with a synthetic bold where the font has none, or a .ttf/.otf path), rendered by
// FreeType into the label's own texture. Lines split at '\n' are centred. The content size is
// the text box; anchor (0.5, 0.5); colour and opacity work as on any sprite. Main (GL) thread
// only. Without a live GLView the text is laid out (content size known) and uploaded on the
// first draw.
#pragma once

#include <memory>
#include <string>

#include "engine/scene/Sprite.h"

namespace engine {

class Image;

class Label : public Sprite {
 public:
  // Autoreleased label, or null after a log line when no font can be found for fontName, the
  // size is out of range (1..512) or the text is too large to render.
  static Label* create(const std::string& text, const std::string& fontName, float fontSize);

  bool initWithString(const std::string& text, const std::string& fontName, float fontSize);

  // Re-renders when the text differs. False with a log line when it cannot be rendered (the
  // label then keeps its previous text and picture).
  bool setString(const std::string& text);
  const std::string& getString() const { return text_; }
  const std::string& getFontName() const { return fontName_; }
  float getFontSize() const { return fontSize_; }
  bool setFontName(const std::string& fontName);
  bool setFontSize(float fontSize);

  void draw(const Mat4& worldTransform) override;

 protected:
  Label();
  ~Label() override;

 private:
  bool rerender(const std::string& text, const std::string& fontName, float fontSize);
  void upload();

  std::string text_;
  std::string fontName_;
  float fontSize_ = 0;
  std::unique_ptr<Image> pending_;  // rendered, not yet uploaded (no GL context at the time)
};

}  // namespace engine
