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
