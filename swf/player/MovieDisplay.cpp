// Display-list traversal: nested sprites, accumulated matrices and colour transforms, masks.
#include "swf/player/MovieDisplay.h"

#include "swf/parse/Font.h"
#include "swf/parse/MorphShape.h"
#include "swf/player/DisplayBounds.h"

namespace swf {
namespace {

// Deeper mask nesting than this is drawn unmasked rather than overflowing the stack below.
constexpr int kMaxOpenMasks = 32;

void drawList(Renderer& renderer, const DisplayList& list, const Matrix& matrix,
              const ColorTransform& cxform, GlyphProvider* glyphs, bool insideMask);

void drawCharacter(Renderer& renderer, const DisplayEntry& entry, const Matrix& m,
                   const ColorTransform& cx, GlyphProvider* glyphs, bool insideMask);

void drawEntry(Renderer& renderer, const DisplayEntry& entry, const Matrix& parentMatrix,
               const ColorTransform& parentCxform, GlyphProvider* glyphs, bool insideMask) {
  if (!entry.character) return;
  Matrix m = parentMatrix * entry.matrix;
  ColorTransform cx = parentCxform * entry.colorTransform;
  // Masks are coverage only: a blend mode means nothing inside them.
  const bool blended = !insideMask && entry.blendMode > 1 && entry.blendMode <= 14;
  const bool filtered = !insideMask && entry.filters && !entry.filters->empty();
  const bool background = entry.hasBackground && !insideMask;
  // A bitmap-cached object is composited as one group; only its colour transform shows that.
  const bool cached = !insideMask && !filtered && entry.cacheAsBitmap && !cx.isIdentity();
  // What the object's layers hold: all it draws, its children's filters included (its own are
  // the filter layer's to add; the blend layer holds them too).
  TwipsRect drawnBounds;
  bool empty = true;
  if (filtered || cached || blended) addEntryBounds(entry, m, drawnBounds, empty, &renderer);
  TwipsRect blendBounds = drawnBounds;
  if (blended && filtered && !empty) renderer.addFilterReach(*entry.filters, blendBounds);
  const bool bitmapped = !insideMask && (filtered || entry.cacheAsBitmap);
  if (blended) renderer.pushBlendMode(static_cast<BlendMode>(entry.blendMode), blendBounds);
  if (bitmapped) renderer.pushBitmapOrigin(m);
  if (filtered) renderer.pushFilters(*entry.filters, drawnBounds);
  const bool grouped = cached && !empty && renderer.pushBitmapCache(drawnBounds, cx);
  // The group's colour transform is applied to it as a whole, not to what is drawn inside.
  const ColorTransform drawn = grouped ? ColorTransform() : cx;
  // Part of the object's bitmap: under its content and inside its filters. It covers the
  // object's own bounds, not what its children's filters reach.
  if (background) {
    TwipsRect bounds;
    bool none = true;
    addEntryBounds(entry, m, bounds, none);
    if (!none) renderer.fillOpaqueBackground(bounds, entry.background, drawn);
  }
  drawCharacter(renderer, entry, m, drawn, glyphs, insideMask);
  if (grouped) renderer.popBitmapCache();
  if (filtered) renderer.popFilters();
  if (bitmapped) renderer.popBitmapOrigin();
  if (blended) renderer.popBlendMode();
}

void drawCharacter(Renderer& renderer, const DisplayEntry& entry, const Matrix& m,
                   const ColorTransform& cx, GlyphProvider* glyphs, bool insideMask) {
  switch (entry.character->kind) {
    case CharacterKind::Shape:
      renderer.drawShape(static_cast<const ShapeDef&>(*entry.character), m, cx, entry.ratio);
      break;
    case CharacterKind::Morph:
      // The shape in between for this placement's ratio, made once per ratio and kept.
      renderer.drawShape(static_cast<const MorphShapeDef&>(*entry.character).shapeAt(entry.ratio),
                         m, cx, entry.ratio);
      break;
    case CharacterKind::Text:
      renderer.drawText(static_cast<const TextDef&>(*entry.character), m, cx, glyphs);
      break;
    case CharacterKind::Sprite:
      if (entry.instance)
        drawList(renderer, entry.instance->displayList(), m, cx, glyphs, insideMask);
      break;
    default:
      break;  // bitmaps are drawn through fills; other kinds have no drawing here
  }
}

void drawList(Renderer& renderer, const DisplayList& list, const Matrix& matrix,
              const ColorTransform& cxform, GlyphProvider* glyphs, bool insideMask) {
  uint16_t open[kMaxOpenMasks];
  int openCount = 0;
  for (const DisplayEntry& entry : list) {
    const uint16_t depth = entry.depth;
    while (openCount > 0 && depth > open[openCount - 1]) {
      renderer.popMask();
      --openCount;
    }
    if (!entry.visible) continue;
    if (entry.clipDepth > 0) {
      // Masks inside a mask's own content are not supported by the renderer's stencil scheme.
      if (insideMask || openCount == kMaxOpenMasks || entry.clipDepth <= depth) continue;
      renderer.beginMask();
      drawEntry(renderer, entry, matrix, cxform, glyphs, /*insideMask=*/true);
      renderer.endMaskShapes();
      open[openCount++] = entry.clipDepth;
      continue;
    }
    drawEntry(renderer, entry, matrix, cxform, glyphs, insideMask);
  }
  while (openCount > 0) {
    renderer.popMask();
    --openCount;
  }
}

}  // namespace

void displayTimeline(Renderer& renderer, const SpriteInstance& timeline, const Matrix& matrix,
                     const ColorTransform& cxform, GlyphProvider* glyphs) {
  drawList(renderer, timeline.displayList(), matrix, cxform, glyphs, false);
}

}  // namespace swf
