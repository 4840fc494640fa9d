// Device-font glyph outlines from the glyph source, as SWF shape paths.
#include "swf/render/FreeTypeGlyphProvider.h"

#include <cmath>
#include <string>

#include "engine/graphics/GlyphSource.h"

namespace swf {
namespace render {

namespace {

namespace gfx = engine::graphics;

// Collects the outline as SWF paths (EM 1024 units are twips of the glyph's shape).
class PathSink : public gfx::OutlineVisitor {
 public:
  explicit PathSink(std::vector<Path>& paths) : paths_(paths) {}

  static Twips twips(double v) { return Twips(std::lround(v)); }

  void moveTo(double x, double y) override {
    Path p;
    p.fill1 = 1;
    p.startX = twips(x);
    p.startY = twips(y);
    paths_.push_back(p);
  }
  void lineTo(double x, double y) override {
    if (paths_.empty()) return;
    Edge e;
    e.anchorX = twips(x);
    e.anchorY = twips(y);
    paths_.back().edges.push_back(e);
  }
  void quadTo(double cx, double cy, double x, double y) override {
    if (paths_.empty()) return;
    Edge e;
    e.curve = true;
    e.controlX = twips(cx);
    e.controlY = twips(cy);
    e.anchorX = twips(x);
    e.anchorY = twips(y);
    paths_.back().edges.push_back(e);
  }

 private:
  std::vector<Path>& paths_;
};

}  // namespace

bool FreeTypeGlyphProvider::glyph(const FontDef& font, uint16_t code, ShapeDef& outline,
                                  float& advance) {
  if (code == 0) return false;
  std::string name = font.name;
  // Names in the file may carry a trailing NUL.
  while (!name.empty() && name.back() == '\0') name.pop_back();
  std::string family;
  bool bold = false, italic = false;
  gfx::GlyphSource::splitStyle(name, &family, &bold, &italic);
  gfx::GlyphSource& source = gfx::GlyphSource::instance();
  const gfx::FontId id = source.findFont(family, bold || font.bold, italic || font.italic);
  if (id == gfx::kNoFont) return false;

  StyleGroup group;
  FillStyle fill;
  fill.type = FillType::Solid;
  group.fills.push_back(fill);
  PathSink sink(group.paths);
  gfx::OutlineBox box;
  if (!source.outlineGlyph(id, code, sink, &advance, &box)) return false;
  // Close every contour explicitly; fonts leave the last edge implied.
  for (Path& p : group.paths)
    if (!p.edges.empty() &&
        (p.edges.back().anchorX != p.startX || p.edges.back().anchorY != p.startY))
      p.edges.push_back(Edge{0, 0, p.startX, p.startY, false});
  outline.groups.clear();
  outline.usesFillWindingRule = true;
  outline.bounds = TwipsRect{PathSink::twips(box.xMin), PathSink::twips(box.xMax),
                             PathSink::twips(box.yMin), PathSink::twips(box.yMax)};
  outline.edgeBounds = outline.bounds;
  outline.groups.push_back(std::move(group));
  return true;
}

}  // namespace render
}  // namespace swf
