// Private to the graphics layer: the GL values of the layer's own enums.
#pragma once

#include <GLES2/gl2.h>

#include "engine/graphics/GraphicsTypes.h"

namespace engine {
namespace graphics {
namespace gl {

GLenum of(BlendFactor f);
GLenum of(BlendEquation e);
GLint of(TextureFilter f);
GLint of(TextureWrap w);
GLenum of(StencilTest t);
GLenum of(StencilAction a);
GLenum of(Primitive p);
GLenum of(AttribType t);
GLenum of(BufferUsage u);
GLenum of(PixelFormat f);

}  // namespace gl
}  // namespace graphics
}  // namespace engine
