# Every outside library, found once; tools/setup installs the Debian packages behind them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(X11)

pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)

# tolua++ ships a static PIC archive and no pkg-config file.
find_library(TOLUA_LIBRARY NAMES tolua++5.1 REQUIRED)
find_path(TOLUA_INCLUDE_DIR tolua++.h REQUIRED)
# Debian's Lua extension modules, linked in and preloaded (they do not link liblua themselves).
foreach(mod cjson zlib socket mime)
  find_library(LUA_${mod}_LIBRARY NAMES lua5.1-${mod} REQUIRED)
endforeach()

# JNI: FindJNI needs JAVA_HOME; derive it from javac.
if(NOT DEFINED ENV{JAVA_HOME})
  find_program(JAVAC_EXECUTABLE javac REQUIRED)
  get_filename_component(_javac_real ${JAVAC_EXECUTABLE} REALPATH)
  get_filename_component(_java_bin ${_javac_real} DIRECTORY)
  get_filename_component(_java_home ${_java_bin} DIRECTORY)
  set(ENV{JAVA_HOME} ${_java_home})
endif()
find_package(Java 17 REQUIRED COMPONENTS Development)
if(CMAKE_CROSSCOMPILING)
  # Nothing links libjvm (the JVM that loads us hands over its function tables), so only jni.h is
  # needed, and the host JDK's serves: OpenJDK's Linux jni_md.h is the same on every CPU. FindJNI
  # would look for the target's AWT, which the headless arm64 runtime does not have.
  set(JNI_INCLUDE_DIRS $ENV{JAVA_HOME}/include $ENV{JAVA_HOME}/include/linux)
  if(NOT EXISTS $ENV{JAVA_HOME}/include/jni.h)
    message(FATAL_ERROR "no jni.h under $ENV{JAVA_HOME}/include")
  endif()
  # Tests that start a VM in their own process link the target's libjvm; they run it under the
  # emulator, and its java launcher starts the host tests' VM.
  set(_target_java_home /usr/lib/jvm/java-17-openjdk-arm64)
  find_library(JAVA_JVM_LIBRARY jvm PATHS ${_target_java_home}/lib/server NO_DEFAULT_PATH REQUIRED)
  set(GAME_TARGET_JAVA ${CMAKE_SYSROOT}${_target_java_home}/bin/java)
else()
  find_package(JNI REQUIRED)
  set(GAME_TARGET_JAVA ${Java_JAVA_EXECUTABLE})
endif()

option(GAME_FUZZ "Build libFuzzer targets (clang only)" OFF)
if(GAME_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "GAME_FUZZ needs clang")
endif()
