# Cross build for aarch64 Linux against the sysroot tools/arm64-sysroot makes; test programs run
# under qemu-user (no binfmt registration needed). GAME_CROSS_COMPILER picks gcc (default) or clang.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(_triple aarch64-linux-gnu)

# tools/arm64-sysroot makes it in GAME_ARM64_SYSROOT/root (default: build-arm64-sysroot/root in
# the checkout).
if(DEFINED ENV{GAME_ARM64_SYSROOT})
  set(_sysroot $ENV{GAME_ARM64_SYSROOT}/root)
else()
  get_filename_component(_sysroot ${CMAKE_CURRENT_LIST_DIR}/../../build-arm64-sysroot/root ABSOLUTE)
endif()
set(GAME_ARM64_SYSROOT ${_sysroot} CACHE PATH "aarch64 sysroot (made by tools/arm64-sysroot)")
if(NOT EXISTS ${GAME_ARM64_SYSROOT}/.game-sysroot)
  message(FATAL_ERROR "no arm64 sysroot in ${GAME_ARM64_SYSROOT}: run tools/setup arm64")
endif()
set(CMAKE_SYSROOT ${GAME_ARM64_SYSROOT})

set(GAME_CROSS_COMPILER gcc CACHE STRING "cross compiler family: gcc or clang")
if(GAME_CROSS_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${_triple})
  set(CMAKE_CXX_COMPILER_TARGET ${_triple})
else()
  set(CMAKE_C_COMPILER ${_triple}-gcc)
  set(CMAKE_CXX_COMPILER ${_triple}-g++)
endif()

# Libraries, headers and packages from the sysroot only; programs (python, javac) from the host.
set(CMAKE_FIND_ROOT_PATH ${GAME_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${_triple})
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${GAME_ARM64_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
  "${GAME_ARM64_SYSROOT}/usr/lib/${_triple}/pkgconfig:${GAME_ARM64_SYSROOT}/usr/lib/pkgconfig:${GAME_ARM64_SYSROOT}/usr/share/pkgconfig")

find_program(GAME_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GAME_QEMU_AARCH64} -L ${GAME_ARM64_SYSROOT})
