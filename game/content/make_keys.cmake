# Makes the demo's signing key pair once: an existing pair is kept, so a rebuilt signpkg does
# not change the key that the settings and the signed package were made with.
#   cmake -DSIGNPKG=... -DKEYS=DIR -P make_keys.cmake
if(EXISTS "${KEYS}/demo.secret" AND EXISTS "${KEYS}/demo.public")
  file(TOUCH "${KEYS}/demo.secret" "${KEYS}/demo.public")
  return()
endif()
file(MAKE_DIRECTORY "${KEYS}")
file(REMOVE "${KEYS}/demo.secret" "${KEYS}/demo.public")
# A cross-built signpkg runs through the emulator named by GAME_PROGRAM_LAUNCHER.
separate_arguments(launcher UNIX_COMMAND "$ENV{GAME_PROGRAM_LAUNCHER}")
execute_process(COMMAND ${launcher} "${SIGNPKG}" keygen "${KEYS}/demo.secret" "${KEYS}/demo.public"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "signpkg keygen failed (${result})")
endif()
