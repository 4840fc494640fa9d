// The quad over a whole target that layer composites and filter passes draw, and the start of
// their fragment shaders (the vertex shader is the graphics layer's whole-target one). Main (GL)
// thread only.
#pragma once

#include <string>

#include "engine/graphics/GraphicsTypes.h"

namespace swf {
namespace render {

// Precision and the v_uv varying, for fragment shaders of such passes.
extern const char* const kLayerFragmentHead;

// Builds a program from the quad's vertex shader and `fragmentBody` (after the head); 0 after a
// log line naming `what`.
unsigned buildLayerProgram(const char* fragmentBody, const std::string& what);
// A buffer holding the quad's two triangles.
unsigned makeLayerQuad();
// Draws the quad with the program in use, writing its output as it is (no blending) or blended
// with `blend`.
void drawLayerQuad(unsigned quad);
void drawLayerQuad(unsigned quad, const engine::graphics::BlendFunc& blend);

}  // namespace render
}  // namespace swf
