# Libraries of the GL renderer: GLES2 through EGL (headless contexts for tools and tests),
# image decoding for bitmap characters, FreeType + fontconfig for device-font outlines.
target_link_libraries(swf PRIVATE PkgConfig::EGL PkgConfig::GLESV2 PNG::PNG JPEG::JPEG ZLIB::ZLIB
  PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
