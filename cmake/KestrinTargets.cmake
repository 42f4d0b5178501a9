# The standard headers that most source files include, compiled once per
# build tree into a precompiled header that every library, program and test
# program reuses (KESTRIN_PCH=OFF compiles without it, which also shows a
# source file that relies on it for an include of its own).
option(KESTRIN_PCH "Precompile the common standard headers once for the whole tree" ON)
set(KESTRIN_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional>
  <stdexcept> <string> <string_view> <unordered_map> <utility> <vector>)
if(KESTRIN_PCH)
  add_library(kestrin_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_precompile_headers(kestrin_pch PRIVATE ${KESTRIN_PCH_HEADERS})
endif()

# A library's sources are compiled a few at a time, as one translation unit
# each (see kestrin_library), in the optimised builds: the headers they share
# are read, and the code they share is optimised, once per group instead of
# once per file. Debug trees compile file by file by default, so that the
# compile database names every source (clang-tidy, editors) and a change
# recompiles its own file only.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(kestrin_unity_default ON)
else()
  set(kestrin_unity_default OFF)
endif()
option(KESTRIN_UNITY "Compile each library's sources in groups (default: on in optimised builds)"
       ${kestrin_unity_default})

# Lets target reuse the tree's precompiled header.
function(kestrin_use_pch target)
  if(KESTRIN_PCH)
    target_precompile_headers(${target} REUSE_FROM kestrin_pch)
  endif()
endfunction()

# One static library per source folder, from the sources it lists; a folder
# without sources yet is an interface library so that the dependency graph
# already stands.
#   UNITY_BATCH n     with KESTRIN_UNITY, its sources are compiled n at a time
#                     in the order listed (default 4; 0: all at once)
#   UNITY_GROUPS      instead, named groups: "name:" followed by its sources;
#                     a source in no group is compiled alone
# Sources compiled together share one translation unit, so a name in an
# anonymous namespace must not be given to something else in another source
# of the library. Keep a group's translation unit well under 10 s of CPU.
function(kestrin_library name)
  cmake_parse_arguments(ARG "" "UNITY_BATCH" "SOURCES;DEPS;PRIVATE_DEPS;UNITY_GROUPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    kestrin_use_pch(${name})
    if(KESTRIN_UNITY AND ARG_UNITY_GROUPS)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
      foreach(entry ${ARG_UNITY_GROUPS})
        if(entry MATCHES "^(.+):$")
          set(group ${CMAKE_MATCH_1})
        else()
          set_source_files_properties(${entry} TARGET_DIRECTORY ${name} PROPERTIES UNITY_GROUP ${group})
        endif()
      endforeach()
    elseif(KESTRIN_UNITY)
      if(NOT DEFINED ARG_UNITY_BATCH)
        set(ARG_UNITY_BATCH 4)
      endif()
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${ARG_UNITY_BATCH})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# A test that keeps a core busy asks CTest for one slot of the "cpus" resource;
# scripts/run-tests.sh hands CTest as many slots as there are cores and lets a
# few more tests run beside them. Tests that start the real programs and spend
# their time waiting for them (the suites named *Program*, see
# KESTRIN_PROGRAM_SUITES) ask for no slot, so they wait side by side instead of
# holding a core each. Without a resource file CTest ignores the slots.
set(KESTRIN_CPU_TEST cpus:1)
set(KESTRIN_PROGRAM_SUITES "*Program*.*:DemoScript.*")

# CTest's limit for one test, in seconds: it only costs time when a test hangs.
# The sanitizer trees run 3 to 10 times slower than the plain one, and CI runs
# them on 2 cores that other work may keep busy; the heaviest tests of those
# trees (the readers' golden and damage tests) then take several minutes.
if(KESTRIN_SANITIZE OR KESTRIN_FUZZ)
  set(KESTRIN_TEST_TIMEOUT 1200)
else()
  set(KESTRIN_TEST_TIMEOUT 300)
endif()

# One GoogleTest program per test folder, from the *_test.cpp files it lists;
# PROGRAM_TESTS: some of its suites start the real programs (see above).
function(kestrin_test_folder name)
  cmake_parse_arguments(ARG "PROGRAM_TESTS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kestrin_use_pch(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kestrin_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KESTRIN_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KESTRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_PROGRAM_TESTS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_FILTER "${KESTRIN_PROGRAM_SUITES}" PROPERTIES TIMEOUT ${KESTRIN_TEST_TIMEOUT})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_FILTER "-${KESTRIN_PROGRAM_SUITES}"
                         PROPERTIES TIMEOUT ${KESTRIN_TEST_TIMEOUT} RESOURCE_GROUPS ${KESTRIN_CPU_TEST})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${KESTRIN_TEST_TIMEOUT} RESOURCE_GROUPS ${KESTRIN_CPU_TEST})
  endif()
endfunction()
