# Shared compile settings and the two helpers every folder uses:
#   mensaro_library(NAME SOURCES ... DEPS ...)  one static library per folder
#   mensaro_test(NAME SOURCES ... DEPS ...)     one GoogleTest program, run by CTest

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

add_library(mensaro_warnings INTERFACE)
target_compile_options(mensaro_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)
if(MENSARO_SANITIZE)
  target_compile_options(mensaro_warnings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(mensaro_warnings INTERFACE -fsanitize=address,undefined)
endif()

function(mensaro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE mensaro_warnings ${ARG_PRIVATE_DEPS})
endfunction()

function(mensaro_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} mensaro_warnings GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    MENSARO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    MENSARO_RESOURCE_DIR="${MENSARO_RESOURCE_DIR}"
    MENSARO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
endfunction()
