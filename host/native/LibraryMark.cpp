// libgame.so's own translation unit. CMake wants at least one source per library; everything
// the library does comes from game_core and engine_jni (both linked whole) and the engine. The
// JNI entry points live in sources/JniEntry*.cpp and engine/jni/Engine*Jni*.cpp.
extern "C" __attribute__((visibility("default"))) const char* game_library_name() {
  return "libgame";
}
