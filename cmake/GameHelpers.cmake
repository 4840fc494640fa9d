# Helpers shared by every folder: warnings on our own targets and test registration with labels.
include(GoogleTest)

# Umbrella targets so that a CI stage builds only what it runs: every fuzzer, and every test
# program labelled tsan (game_test and game_fuzzer add themselves).
add_custom_target(all_fuzzers)
add_custom_target(tsan_tests)

# Under a cross build the test programs run in the emulator, and so must every program a test
# starts itself (no binfmt handler is assumed): GAME_PROGRAM_LAUNCHER is the command prefix for
# that, empty on a native build. Emulated runs are slower, so test timeouts grow by
# GAME_TIMEOUT_SCALE.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " GAME_PROGRAM_LAUNCHER)
  set(GAME_TIMEOUT_SCALE 4)
else()
  set(GAME_PROGRAM_LAUNCHER "")
  set(GAME_TIMEOUT_SCALE 1)
endif()

# game_warnings(target): our code builds warning-free.
function(game_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# game_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [HEADER_DIRS ...])
# A static library. Its headers are reached as "engine/base/Ref.h" through an include root of
# its own, build/include/NAME, that holds links to the headers it owns: those of its folder, of
# the HEADER_DIRS (relative to its folder), and the header beside each source from another
# folder (unless a library defined earlier owns it). Code sees only the headers of itself and of
# what it links PUBLIC, or PRIVATE for its own sources, so an include of a library it does not
# depend on does not compile. Every library waits for layer_check (cmake/Layers.cmake).
function(game_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;HEADER_DIRS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  target_include_directories(${name} PUBLIC ${root} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  game_warnings(${name})
  if(TARGET layer_check)
    add_dependencies(${name} layer_check)
  endif()

  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(dir IN LISTS ARG_HEADER_DIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  endforeach()
  file(GLOB found CONFIGURE_DEPENDS ${globs})
  set(headers "")
  foreach(header IN LISTS found)
    get_filename_component(header ${header} ABSOLUTE)  # folds "../"
    list(APPEND headers ${header})
  endforeach()
  get_property(claimed GLOBAL PROPERTY GAME_CLAIMED_HEADERS)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
    if(EXISTS ${header} AND NOT header IN_LIST headers)
      list(APPEND headers ${header})
      set_property(GLOBAL APPEND PROPERTY GAME_CLAIMED_HEADERS ${header})
    endif()
  endforeach()
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS headers)
    if(header IN_LIST claimed)
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${header})
    get_filename_component(dir ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${header} ${root}/${rel} SYMBOLIC)
  endforeach()
endfunction()

# game_test(NAME LABELS l1 l2 SOURCES ... LIBS ... [ENV K=V ...] [SERIAL])
# A GoogleTest executable whose cases are registered one by one with CTest, carrying the labels.
function(game_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    GAME_SOURCE_DIR="${CMAKE_SOURCE_DIR}" GAME_BINARY_DIR="${CMAKE_BINARY_DIR}"
    GAME_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    GAME_PROGRAM_LAUNCHER="${GAME_PROGRAM_LAUNCHER}")
  game_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${GAME_TIMEOUT_SCALE}")
  math(EXPR _discovery_timeout "60 * ${GAME_TIMEOUT_SCALE}")
  # Labels are not passed through gtest_discover_tests: it flattens a list-valued property
  # ("engine;network" became LABELS engine plus a stray property). A second include file, run
  # after the discovered tests are defined, labels each of them with the whole list.
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${_discovery_timeout}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} PROPERTIES ${props})
  if(ARG_LABELS)
    set(_label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${_label_file}
      "foreach(_test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${_test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_label_file})
  endif()
endfunction()

# game_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program under bench/.
function(game_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE GAME_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  game_warnings(${name})
  # Timings under a sanitizer mean nothing; those builds make a bench only when asked for it.
  if(GAME_SANITIZER)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# game_fuzzer(fuzz_NAME SOURCES ... LIBS ...): a libFuzzer target, built only with clang and
# GAME_FUZZ=ON; .ci/run runs each fuzz_NAME for a while on its seed corpus fuzz/corpus/NAME.
function(game_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT GAME_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(all_fuzzers ${name})
  game_warnings(${name})
endfunction()
