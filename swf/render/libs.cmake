# Libraries of the GL renderer: the graphics layer (GL, EGL and PNG frames stay behind it),
# image decoding for bitmap characters, FreeType + fontconfig for device-font outlines.
target_link_libraries(swf PUBLIC engine_graphics PRIVATE JPEG::JPEG ZLIB::ZLIB PNG::PNG
  PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
