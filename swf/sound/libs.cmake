# Libraries of the sound half: OpenAL Soft for output (its null device when no card is there),
# mpg123 for MP3 event and stream sounds.
target_link_libraries(swf PRIVATE PkgConfig::OPENAL PkgConfig::MPG123)
