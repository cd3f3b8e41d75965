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

# ambrel_unity(<target> [sources...]): compiles the target's sources (or the ones given) in
# batches of up to eight, each batch as one source, so the headers they share are read once per
# batch instead of once per source. What a source keeps to itself (its anonymous namespace, its
# `static` names, its macros) is seen by the others of its batch, so scripts/unity-names.py sorts
# the sources at configure time into batches where no two define one file-local name; a source
# that leaks a macro or a using-directive compiles on its own. AMBREL_UNITY=OFF, or a machine
# without python3, compiles every source on its own.
find_package(Python3 COMPONENTS Interpreter QUIET)
function(ambrel_unity target)
  if(NOT AMBREL_UNITY OR NOT Python3_Interpreter_FOUND)
    return()
  endif()
  set(sources ${ARGN})
  if(NOT sources)
    get_target_property(sources ${target} SOURCES)
  endif()
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  # The batches are the script's reading of the sources: a new reading sorts them again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/unity-names.py)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/unity-names.py ${sources}
    OUTPUT_VARIABLE batches RESULT_VARIABLE failed)
  if(failed)
    message(WARNING "unity-names.py failed: ${target} compiles one source at a time")
    return()
  endif()
  # The batch sources are written here rather than by CMake's own unity builds, which include each
  # source by its absolute path: a batch compiled in another checkout was then found in the
  # compiler cache only after preprocessing it again. A path relative to the batch file is the same
  # in every checkout whose build tree sits at the same place in it, so the batch's text finds it.
  string(REPLACE "\n" ";" batches "${batches}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(numbers)
  foreach(line IN LISTS batches)
    if(line MATCHES "^([0-9]+) (.+)$")
      get_filename_component(source ${CMAKE_MATCH_2} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND numbers ${CMAKE_MATCH_1})
      list(APPEND batch_${CMAKE_MATCH_1} ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES numbers)
  foreach(number IN LISTS numbers)
    list(LENGTH batch_${number} count)
    if(count LESS 2)
      continue()
    endif()
    set(content "/* One compile for the sources below: see ambrel_unity in cmake/Ambrel.cmake. */\n")
    foreach(source IN LISTS batch_${number})
      file(RELATIVE_PATH relative ${dir} ${source})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(batch ${dir}/${target}_${number}.cpp)
    ambrel_write_if_changed(${batch} "${content}")
    set_source_files_properties(${batch_${number}} TARGET_DIRECTORY ${target}
      PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${batch})
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC reads a batch's sources as included files, and warns about every coroutine frame of a
    # lambda in one as if a header gave a type without linkage to a type that has it.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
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
# <folder>/support. ambrel_test_folder(<folder> [SHARDS n] [COST seconds] <libraries...>)
#
# CTest runs each program as a few shards (GoogleTest's own sharding), not a process per case: a
# sanitizer program takes seconds to start, which a process per case paid some 1,600 times. Each
# shard prints every case it runs, so a failure or a crash still names its case, and writes its
# results to test-results/<folder>-<shard>.xml.
function(ambrel_test_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS;COST" "")
  if(NOT arg_SHARDS)
    set(arg_SHARDS 1)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*Test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/support/*.cpp)
  set(target ${folder}_tests)
  add_executable(${target} ${tests} ${support} ${CMAKE_CURRENT_SOURCE_DIR}/support/LeakSuppressions.cpp)
  target_link_libraries(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} ambrel_test_main GTest::gtest GTest::gmock)
  # The code under test keeps its own optimisation; the test code itself only drives it, and
  # -O1 compiles it a quarter faster than -O2 (the sanitizer tree's -Og is cheaper still, and
  # kept). No precompiled header: GCC 12 loads its image of gtest, gmock and the standard headers
  # more slowly than it parses them.
  if(NOT AMBREL_SANITIZE)
    target_compile_options(${target} PRIVATE -O1)
  endif()
  ambrel_unity(${target} ${tests} ${support})
  set(results ${CMAKE_BINARY_DIR}/test-results)
  math(EXPR last "${arg_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(name ${folder}.${shard})
    add_test(NAME ${name}
      COMMAND ${target} --gtest_output=xml:${results}/${folder}-${shard}.xml)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "AMBREL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${shard}"
      LABELS ${folder})
    # What a shard is thought to take: CTest starts the longest first before it has timed a run of
    # its own (a fresh clone), so the short shards fill in at the end instead of holding back the
    # long ones at the start.
    if(arg_COST)
      set_tests_properties(${name} PROPERTIES COST ${arg_COST})
    endif()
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
