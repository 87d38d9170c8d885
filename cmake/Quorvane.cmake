# Project-wide build settings and the two helpers every target goes through,
# so warnings, sanitizers and test registration live in one place.

option(QUORVANE_WERROR "Treat warnings as errors" OFF)
option(QUORVANE_CLANG_TIDY "Run clang-tidy while compiling" OFF)
set(QUORVANE_SANITIZE "" CACHE STRING "Sanitizers: address (ASan + UBSan), thread (TSan) or empty")

# The components under src/ are mostly glue between JSON and the libraries,
# and optimising their template-heavy files took about half of a test
# build; the libraries under libs/ hold the hot code and keep the preset's
# level.
option(QUORVANE_UNOPTIMISED_COMPONENTS "Compile the components under src/ without optimisation" OFF)

# A test executable's files share most of what they include and instantiate;
# compiled as a few unity files, that is parsed and generated once per batch.
option(QUORVANE_UNITY_TESTS "Compile each test executable as unity batches" OFF)
set(QUORVANE_UNITY_TESTS_BATCH 8 CACHE STRING "Test files per unity batch")

set(QUORVANE_WARNINGS
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wimplicit-fallthrough
  -Wnull-dereference -Wformat-security)

if(QUORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QUORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(NOT QUORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVANE_SANITIZE must be address, thread or empty")
endif()

# In a fuzz build every library is instrumented, so libFuzzer's coverage
# reaches the code under test and not only the targets' own files.
if(QUORVANE_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The compiler cache, where installed. Paths are made relative to the source
# tree and the build folder is left out of the hash, so clones and worktrees
# of the project share one cache.
find_program(QUORVANE_CCACHE ccache)
if(QUORVANE_CCACHE AND NOT QUORVANE_CLANG_TIDY)
  set(QUORVANE_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${QUORVANE_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QUORVANE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUORVANE_LAUNCHER})
endif()

if(QUORVANE_CLANG_TIDY)
  find_program(CLANG_TIDY_EXE NAMES clang-tidy REQUIRED)
  set(CMAKE_CXX_CLANG_TIDY ${CLANG_TIDY_EXE})
endif()

# Precompiled headers: the heavy headers (the JSON library, the logger, the
# standard library and, for tests, GoogleTest) are parsed once per kind of
# target instead of in every file; most of a file's compile time was spent
# there. Each kind has one anchor target whose header the others reuse, so
# the flags that must match a precompiled header stay the same by
# construction.
option(QUORVANE_PCH "Precompile the heavy headers" ON)

set(QUORVANE_PCH_COMMON
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <string> <string_view> <thread> <utility> <vector>
  <nlohmann/json.hpp> <spdlog/logger.h>)

# Some libraries bring -pthread, which defines _REENTRANT: everyone gets it,
# so that the header's macros match. A header that does not match is an
# error, so a mismatch cannot silently cost the time again.
set(QUORVANE_PCH_OPTIONS -pthread $<$<CXX_COMPILER_ID:GNU>:-Winvalid-pch>)

# quorvane_use_pch(TARGET KIND [HEADERS...] [LIBS...] [OPTIONS...])
# The first call of a KIND makes its anchor from HEADERS, LIBS and OPTIONS
# (and from whether TARGET is an executable); later calls of that KIND reuse
# it, so they must pass the same arguments or none at all.
function(quorvane_use_pch target kind)
  if(NOT QUORVANE_PCH OR QUORVANE_CLANG_TIDY)
    return()
  endif()
  set(anchor quorvane_pch_${kind})
  if(TARGET ${anchor})
    get_target_property(first ${anchor} QUORVANE_PCH_ARGS)
    if(ARGN AND NOT "${ARGN}" STREQUAL "${first}")
      message(FATAL_ERROR "quorvane_use_pch(${target} ${kind}): the ${kind} header was made with "
        "'${first}'; a later call cannot change it to '${ARGN}'")
    endif()
  else()
    cmake_parse_arguments(ARG "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
    set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/pch)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Anchor of the ${kind} precompiled header.\n")
    add_library(${anchor} OBJECT ${source})
    set_target_properties(${anchor} PROPERTIES QUORVANE_PCH_ARGS "${ARGN}")
    target_link_libraries(${anchor} PRIVATE nlohmann_json::nlohmann_json spdlog::spdlog ${ARG_LIBS})
    target_compile_options(${anchor} PRIVATE ${ARG_OPTIONS} ${QUORVANE_PCH_OPTIONS})
    quorvane_target_settings(${anchor})
    target_precompile_headers(${anchor} PRIVATE ${QUORVANE_PCH_COMMON} ${ARG_HEADERS})
    # Executables are compiled position-independent as executables, and the
    # header's code-generation flags must match theirs.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${anchor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${anchor} PRIVATE -fPIE)
    endif()
  endif()
  # The header is only taken where the macros it saw are defined alike, so
  # every user gets the usage requirements of what the header holds.
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json spdlog::spdlog)
  target_compile_options(${target} PRIVATE ${QUORVANE_PCH_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM ${anchor})
endfunction()

function(quorvane_target_settings target)
  target_compile_options(${target} PRIVATE ${QUORVANE_WARNINGS})
  if(QUORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# quorvane_add_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Builds libs/NAME or a src/ component as a static library with the alias
# quorvane::NAME. Public headers are under include/, the rest stays private.
function(quorvane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(quorvane_${name} STATIC ${ARG_SOURCES})
  add_library(quorvane::${name} ALIAS quorvane_${name})
  target_include_directories(quorvane_${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(quorvane_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  quorvane_target_settings(quorvane_${name})
  # The components under src/ nearly all speak JSON; the small libraries
  # under libs/ mostly do not, and loading the header costs them more than
  # it saves.
  set(src_root ${PROJECT_SOURCE_DIR}/src)
  cmake_path(IS_PREFIX src_root ${CMAKE_CURRENT_SOURCE_DIR} in_src)
  if(in_src)
    set(component_options "")
    if(QUORVANE_UNOPTIMISED_COMPONENTS)
      set(component_options -O0)
    endif()
    target_compile_options(quorvane_${name} PRIVATE ${component_options})
    quorvane_use_pch(quorvane_${name} component OPTIONS ${component_options})
  endif()
endfunction()

# quorvane_add_test(NAME SOURCES ... [DEPS ...] [ENVIRONMENT VAR=VALUE])
# One GoogleTest executable, its cases registered with CTest one by one.
# ENVIRONMENT hands the cases a path of the checkout or the build (read with
# path_from_env), so none is compiled in.
function(quorvane_add_test name)
  cmake_parse_arguments(ARG "" "ENVIRONMENT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  quorvane_target_settings(${name})
  # The tests' own code is compiled without optimisation: it is built on every
  # change and rarely runs hot, and the code under test keeps the preset's level.
  set(test_options "")
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(test_options -O0)
  endif()
  target_compile_options(${name} PRIVATE ${test_options})
  if(QUORVANE_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVANE_UNITY_TESTS_BATCH})
  endif()
  quorvane_use_pch(${name} test HEADERS <gtest/gtest.h> <gmock/gmock.h>
    LIBS GTest::gtest_main GTest::gmock OPTIONS ${test_options})
  set(properties TIMEOUT 120)
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# quorvane_add_bench(NAME SOURCES ... [DEPS ...])
# A Google Benchmark executable with the rounds helper (bench/support);
# bench/run runs every one of them.
function(quorvane_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quorvane_bench_support benchmark::benchmark)
  quorvane_target_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/benchmarks)
endfunction()

# quorvane_add_fuzzer(NAME SOURCES ... [DEPS ...])
# A libFuzzer target (clang only); scripts/fuzz runs each for a bounded time.
function(quorvane_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  quorvane_target_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()
# Fuzz targets live beside their component (libs/NAME/fuzz/) and are declared
# in its CMakeLists under if(QUORVANE_BUILD_FUZZ). The target `fuzzers`
# builds all of them and only what they need.
