# Shared compile settings and the two helpers every folder uses:
#   mensaro_library(NAME SOURCES ... DEPS ...)  one static library per folder
#   mensaro_test(NAME SOURCES ... DEPS ...)     one GoogleTest program, run by CTest

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

add_library(mensaro_warnings INTERFACE)
target_compile_options(mensaro_warnings INTERFACE -Wall -Wextra -Wpedantic)
# Warnings are errors in CI and in the scripts' builds; a plain build with
# another compiler or optimisation level still gets through.
if(MENSARO_WERROR)
  target_compile_options(mensaro_warnings INTERFACE -Werror)
endif()
if(MENSARO_SANITIZE AND MENSARO_TSAN)
  message(FATAL_ERROR "MENSARO_SANITIZE and MENSARO_TSAN cannot be combined")
endif()
if(MENSARO_SANITIZE)
  target_compile_options(mensaro_warnings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(mensaro_warnings INTERFACE -fsanitize=address,undefined)
endif()
if(MENSARO_TSAN)
  target_compile_options(mensaro_warnings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(mensaro_warnings INTERFACE -fsanitize=thread)
endif()

# A folder without sources yet becomes an interface library, so the layers
# above it can name it already.
function(mensaro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE mensaro_warnings ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The sources of a folder: every .cpp directly in it.
macro(mensaro_folder_sources var)
  file(GLOB ${var} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
endmacro()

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

# Libraries from Debian packages, found once for every folder.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
find_package(CLI11 CONFIG QUIET)
