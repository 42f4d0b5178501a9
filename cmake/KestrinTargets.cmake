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

# Lets target reuse the tree's precompiled header.
function(kestrin_use_pch target)
  if(KESTRIN_PCH)
    target_precompile_headers(${target} REUSE_FROM kestrin_pch)
  endif()
endfunction()

# One static library per source folder, from the sources it lists; a folder
# without sources yet is an interface library so that the dependency graph
# already stands.
function(kestrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    kestrin_use_pch(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest program per test folder, from the *_test.cpp files it lists.
function(kestrin_test_folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  kestrin_use_pch(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kestrin_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KESTRIN_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KESTRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
