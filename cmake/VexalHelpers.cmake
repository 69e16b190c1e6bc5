# Shared build helpers.
#
# vexal_area_library(<target> [DEPS <targets>...])
#   A static library of every *.cpp in the calling folder (tests/ excluded),
#   with the engine root on the include path so headers read "area/header.h";
#   an interface library while the folder holds headers only.
#
# vexal_area_tests(<target> [DEPS <targets>...])
#   One test program <target>_tests of every tests/*_test.cpp in the calling
#   folder, linked with <target>, GoogleTest and the test-data helper.

set(VEXAL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

function(vexal_area_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # An area that holds only record headers so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${VEXAL_ENGINE_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${VEXAL_ENGINE_ROOT})
  target_compile_options(${target} PRIVATE ${VEXAL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

function(vexal_area_tests target)
  if(NOT VEXAL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${target}_tests ${tests})
  target_compile_options(${target}_tests PRIVATE ${VEXAL_WARNINGS})
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_DEPS} vexal_testing
                        GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "${target}")
endfunction()

# vexal_fuzz_target(<name> [SOURCES <files>...] [DEPS <targets>...])
#   A libFuzzer target <name> from <name>.cpp in the calling folder (and
#   further sources), linked with the libraries it reads through. Built with
#   clang only, in a build configured with -DVEXAL_FUZZ=ON (see
#   tools/run-tests.sh), where the code itself carries
#   -fsanitize=fuzzer-no-link and the sanitizers. testing/fuzz_input.h gives
#   the input as a file or a stream.
function(vexal_fuzz_target name)
  vexal_fuzz_target_in(${CMAKE_CURRENT_SOURCE_DIR} ${name} ${ARGN})
endfunction()

# vexal_fuzz_target_in(<folder> <name> ...): the same for <folder>/<name>.cpp
# (a folder whose code has no CMake list of its own in the build).
function(vexal_fuzz_target_in folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT IS_ABSOLUTE ${folder})
    set(folder ${PROJECT_SOURCE_DIR}/${folder})
  endif()
  add_executable(${name} ${folder}/${name}.cpp ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testing ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
