# Shared build settings and the one-line helpers that modules, tests, benchmarks and
# fuzz targets use.

# Compiler flags for project code only (dependencies keep their own).
add_library(pelmora_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(pelmora_options INTERFACE -Wall -Wextra -Werror)
else()
  target_compile_options(pelmora_options INTERFACE -Wall -Wextra)
endif()

set(_pelmora_san_flags "")
if(PELMORA_SANITIZE)
  set(_pelmora_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(PELMORA_TSAN)
  set(_pelmora_san_flags -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(PELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz configuration needs clang (CC=clang CXX=clang++)")
  endif()
  set(_pelmora_san_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()
if(_pelmora_san_flags)
  target_compile_options(pelmora_options INTERFACE ${_pelmora_san_flags})
  if(NOT PELMORA_FUZZ)
    target_link_options(pelmora_options INTERFACE ${_pelmora_san_flags})
  else()
    target_link_options(pelmora_options INTERFACE -fsanitize=address,undefined)
  endif()
endif()

# The tsan and fuzz configurations build only what their own targets need.
if(PELMORA_TSAN OR PELMORA_FUZZ)
  set(_pelmora_lib_scope EXCLUDE_FROM_ALL)
else()
  set(_pelmora_lib_scope "")
endif()

# pelmora_module(TesselCore SOURCES a.cpp b.cpp DEPS TesselX PRIVATE_DEPS ICU::uc)
# One static library per module; headers under include/<Module>/.
function(pelmora_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${_pelmora_lib_scope} ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE pelmora_options ${M_PRIVATE_DEPS})
  if(_pelmora_san_flags)
    # Sanitizer instrumentation must reach every object, including header code of users.
    target_link_libraries(${name} PUBLIC pelmora_options)
  endif()
endfunction()

# pelmora_test(TesselCoreTests SOURCES x.cpp LIBS TesselCore [LABELS tsan] [SHARDS n])
# In the tsan configuration only tests labelled tsan are defined. With SHARDS the binary runs as
# n ctest tests of its own (gtest's sharding) instead of one process per test case: for binaries
# whose start-up (Qt, sanitizer runtime) costs more than most of their tests.
function(pelmora_test name)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(PELMORA_TSAN AND NOT "tsan" IN_LIST T_LABELS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${_pelmora_lib_scope} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pelmora_options GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                              PELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  include(GoogleTest)
  # Sanitizer options come from the environment (Scripts/test sets them).
  if(T_SHARDS)
    math(EXPR last "${T_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.shard${shard} COMMAND ${name})
      set_tests_properties(${name}.shard${shard} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}")
      if(T_LABELS)
        set_tests_properties(${name}.shard${shard} PROPERTIES LABELS "${T_LABELS}")
      endif()
    endforeach()
  elseif(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
  set_property(GLOBAL APPEND PROPERTY PELMORA_TEST_TARGETS ${name})
endfunction()

# pelmora_bench(bench_name SOURCES x.cpp LIBS TesselCore)
function(pelmora_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} pelmora_options benchmark::benchmark)
endfunction()

# pelmora_fuzz(fuzz_name SOURCES x.cpp LIBS TesselCore)
# Name it fuzz_<what>; seeds live in fuzz/corpus/<fuzz_name>/.
function(pelmora_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(TARGET ${name})
    return()  # the list merges by line union, so a line may appear twice
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} pelmora_options)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY PELMORA_FUZZ_TARGETS ${name})
endfunction()
