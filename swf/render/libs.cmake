# Libraries of the GL renderer: the graphics layer (GL, EGL, PNG frames and device-font glyphs
# stay behind it) and image decoding for bitmap characters.
target_link_libraries(swf PUBLIC engine_graphics PRIVATE JPEG::JPEG ZLIB::ZLIB PNG::PNG)
