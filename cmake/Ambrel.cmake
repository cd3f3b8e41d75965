# Shared build helpers. Sources are picked up by folder (any depth), so a new type needs no CMake
# edit.

# Writes a generated file only when its content changes, so a configure with nothing new touches
# nothing and rebuilds nothing.
function(ambrel_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

function(ambrel_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
  if(NOT found)
    # A module that has no code yet still builds as a library.
    set(found ${CMAKE_CURRENT_BINARY_DIR}/empty_module.cpp)
    ambrel_write_if_changed(${found} "")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gives a library its one include root: <build>/include/<target>/<prefix> points at the library's
# folder, so `#include "<prefix>/..."` reaches this library and nothing beside it. A file can
# include only what its target links; the repository root is never an include path.
function(ambrel_include_root target prefix dir)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${prefix})
    file(CREATE_LINK ${dir} ${root}/${prefix} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# One GoogleTest program per test folder: every *Test.cpp under it, with the folder's fixtures in
# <folder>/support. CTest lists each case at test time, so each still passes or fails on its own
# and the build never runs a test program.
function(ambrel_test_folder folder)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/support/*.cpp)
  set(target ${folder}_tests)
  add_executable(${target} ${tests} ${support} ${CMAKE_CURRENT_SOURCE_DIR}/support/LeakSuppressions.cpp)
  target_link_libraries(${target} PRIVATE ${ARGN} ambrel_test_main GTest::gtest GTest::gmock)
  # The code under test keeps its own optimisation; the test code itself only drives it, and
  # -O1 compiles it a quarter faster than -O2. No precompiled header: GCC 12 loads its image of
  # gtest, gmock and the standard headers more slowly than it parses them.
  target_compile_options(${target} PRIVATE -O1)
  gtest_discover_tests(${target}
    TEST_PREFIX "${folder}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # Table cases carry readable names; the parameter's printed value stays out of the test name.
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "AMBREL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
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
