# Shared settings for Morl's own targets: warnings are errors in our code only.
add_library(morl_warnings INTERFACE)
target_compile_options(morl_warnings INTERFACE -Wall -Wextra -Werror)

# morl_library(NAME SOURCES ... DEPS ...): one static library per folder of src/.
function(morl_library name)
  # SERIAL: the tests run one at a time, none beside them (each starts the editor and its
  # software rasteriser, which two at once slow past what their pictures allow for).
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  add_library(morl_${name} STATIC ${ARG_SOURCES})
  target_include_directories(morl_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(morl_${name} PUBLIC ${ARG_DEPS} PRIVATE morl_warnings)
endfunction()

# morl_test(NAME SOURCES ... DEPS ...): one GoogleTest executable per layer, registered with CTest.
function(morl_test name)
  # SERIAL: the tests run one at a time, none beside them (each starts the editor and its
  # software rasteriser, which two at once slow past what their pictures allow for).
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main morl_warnings)
  if(CMAKE_CROSSCOMPILING)
    # Each start of a program under the emulator costs a second or more: run each test program
    # once, whole, instead of once per test.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "MORL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 120 RUN_SERIAL ${ARG_SERIAL} ENVIRONMENT "MORL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
