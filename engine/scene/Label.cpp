// Label text rendering and upload.
#include "engine/scene/Label.h"

#include "engine/base/Log.h"
#include "engine/render/FontRasterizer.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"

namespace engine {

// Shows text as a sprite: creating a label or changing its text, font or size goes through
// rerender(), which draws the text into an image and sizes the label, and upload() turns that
// image into a texture at once or at the first draw with a live view.
Label::Label() = default;
Label::~Label() = default;

Label* Label::create(const std::string& text, const std::string& fontName, float fontSize) {
  auto* label = new Label();
  if (label->initWithString(text, fontName, fontSize)) {
    label->autorelease();
    return label;
  }
  label->release();
  return nullptr;
}

bool Label::initWithString(const std::string& text, const std::string& fontName, float fontSize) {
  if (!Sprite::init()) return false;
  return rerender(text, fontName, fontSize);
}

bool Label::setString(const std::string& text) {
  if (text == text_) return true;
  return rerender(text, fontName_, fontSize_);
}

bool Label::setFontName(const std::string& fontName) {
  if (fontName == fontName_) return true;
  return rerender(text_, fontName, fontSize_);
}

bool Label::setFontSize(float fontSize) {
  if (fontSize == fontSize_) return true;
  return rerender(text_, fontName_, fontSize);
}

bool Label::rerender(const std::string& text, const std::string& fontName, float fontSize) {
  auto image = std::make_unique<Image>();
  if (!FontRasterizer::instance().render(text, fontName, fontSize, image.get())) {
    log("Label: cannot render text in font '%s' at size %g", fontName.c_str(),
        static_cast<double>(fontSize));
    return false;
  }
  // Stored only after rendering succeeded, so a failed change leaves the label as it was. The
  // setters pass the unchanged members themselves, making some of these harmless self-assignments.
  text_ = text;
  fontName_ = fontName;
  fontSize_ = fontSize;
  const Size box(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
  setTexture(nullptr);
  setTextureRect(Rect(0, 0, box.width, box.height));
  // An empty picture leaves pending_ null, so upload() has nothing to do and the label stays
  // without a texture.
  pending_ = image->isEmpty() ? nullptr : std::move(image);
  if (GLView::current()) upload();
  return true;
}

void Label::upload() {
  if (!pending_) return;
  auto* texture = new Texture2D();
  if (texture->initWithImage(pending_.get()))
    setTexture(texture);
  else
    log("Label: cannot upload the text picture of '%s'", text_.c_str());
  texture->release();
  // Dropped after a failed upload too, so the failure is logged once instead of being repeated at
  // every draw.
  pending_.reset();
}

void Label::draw(const Mat4& worldTransform) {
  if (pending_ && GLView::current()) upload();
  Sprite::draw(worldTransform);
}

}  // namespace engine
