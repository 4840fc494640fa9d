# The sound half plays through the engine's one sound layer (mixer, output, MP3 decoding).
target_link_libraries(swf PUBLIC engine_sound)
