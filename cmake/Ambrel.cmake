# Shared build helpers. Sources are picked up by folder, so a new type needs no CMake edit.

function(ambrel_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT found)
    # A module that has no code yet still builds as a library.
    set(found ${CMAKE_CURRENT_BINARY_DIR}/empty_module.cpp)
    file(WRITE ${found} "")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One GoogleTest program per test file, so each suite builds, links and fails on its own.
function(ambrel_test_folder folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/support/*.cpp)
  if(NOT support)
    set(support ${CMAKE_CURRENT_BINARY_DIR}/${folder}_no_fixtures.cpp)
    file(WRITE ${support} "")
  endif()
  # A folder's fixtures, and one precompiled header of the heavy common headers, are built once
  # and shared by every test program of the folder (same flags, so the header can be reused).
  set(fixtures ${folder}_fixtures)
  add_library(${fixtures} STATIC ${support})
  target_link_libraries(${fixtures} PUBLIC ${ARGN} ambrel_test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${fixtures} PRIVATE AMBREL_BUNDLE_DIR="${AMBREL_BUNDLE_DIR}")
  target_precompile_headers(${fixtures} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
    <optional> <string> <string_view> <vector> <map> <set> <functional> <memory> <expected>
    <variant> <filesystem> <chrono> <span>)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${test})
    target_link_libraries(${target} PRIVATE ${fixtures} ${ARGN} ambrel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE AMBREL_BUNDLE_DIR="${AMBREL_BUNDLE_DIR}")
    target_precompile_headers(${target} REUSE_FROM ${fixtures})
    # One CTest entry per program: listing cases at build time would tie the build to every
    # suite's naming and make the build run every test program once more.
    add_test(NAME ${folder}.${name} COMMAND ${target})
    set_tests_properties(${folder}.${name} PROPERTIES
      ENVIRONMENT "AMBREL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  endforeach()
endfunction()

# Lays out a program inside a bundle folder: <bundle>/Contents/MacOS/<name> and Info.plist.
function(ambrel_bundle_program target bundle_dir program_name bundle_id)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${program_name}
    RUNTIME_OUTPUT_DIRECTORY ${bundle_dir}/Contents/MacOS)
  set(AMBREL_PLIST_NAME ${program_name})
  set(AMBREL_PLIST_ID ${bundle_id})
  configure_file(${PROJECT_SOURCE_DIR}/resources/Info.plist.in ${bundle_dir}/Contents/Info.plist @ONLY)
endfunction()
