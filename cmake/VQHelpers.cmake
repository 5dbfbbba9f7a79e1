# Shared helpers for the per-area CMakeLists files.

# vq_glob_sources(OUT dir...): every .cpp/.c below the given folders.
function(vq_glob_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# vq_unity(target...): the library's files compiled together, VQ_UNITY_BATCH of them in one unit
# (0: each on its own). Most of an engine file's compile time goes to the headers and templates
# its neighbours include too (the standard library, the engine's own headers), compiled once per
# unit this way. Helpers with internal linkage (an anonymous namespace, `static`) then share the
# unit with the other files of the batch: each file's helpers keep names of their own.
set(VQ_UNITY_BATCH 8 CACHE STRING "Library files compiled together in one unit (0: each on its own)")
function(vq_unity)
  if(VQ_UNITY_BATCH GREATER 0)
    foreach(t ${ARGN})
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VQ_UNITY_BATCH})
      # GCC takes a file included into its unit for a header, and a type of the file's anonymous
      # namespace held by one of its classes for a header's type that every includer would get
      # a copy of (the tests' units below say the same).
      target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endforeach()
  endif()
endfunction()

# vq_add_test(NAME SOURCES src... LIBS lib... [WAITING regex]): a GoogleTest
# executable under CTest. Tests run in their build folder; VQ_SOURCE_DIR and VQ_BIN_DIR are
# compiled in as strings.
# ctest's -j counts slots, five a core and four more (scripts/test.sh): a test takes five, a whole
# core, so that no more of them run at once than there are cores. The tests whose names match
# WAITING spend most of their time waiting on the wall clock (a game paced asleep to the sound it
# writes, network games that wait for each other, slow frames held up asleep): each takes one
# slot, so that up to four of them run beside as many busy tests as there are cores instead of
# keeping cores idle; and they start first, the longest waits of the run.
function(vq_add_test name)
  cmake_parse_arguments(T "" "WAITING" "SOURCES;LIBS" ${ARGN})
  # Grouped (VQ_TEST_GROUPS): a test file none of whose tests any group runs (each one left out
  # by VQ_TEST_GROUPS_LEFT_OUT) is not compiled; the build that runs them (without groups)
  # compiles every file.
  if(VQ_TEST_GROUPS AND NOT VQ_TEST_GROUPS_LEFT_OUT STREQUAL "")
    vq_files_with_tests_run(T_SOURCES ${T_SOURCES})
  endif()
  # Programs on the engine keep its log in a file of their own (tests/support/engine_log_place.cpp,
  # compiled once for all of them: tests/CMakeLists.txt).
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if("Zentri" IN_LIST T_LIBS)
    target_link_libraries(${name} PRIVATE vq_engine_log_place)
  endif()
  # The test code itself is compiled lighter than the engine it tests, which keeps its own flags:
  # unoptimised, with line tables only (enough for a failure's stack trace), about 40 % less
  # compile time than at -O1 for the same tests, which spend their time in the engine's code.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0 -g1>)
  # Under the sanitizers the engine keeps them all; the test code itself is built unoptimised and
  # with the address check only: its every load and store is still checked, and it compiles in
  # about a third of the time (the undefined-behaviour checks and -O1 on GoogleTest's assertions
  # took two thirds of the sanitizer build).
  if(VQ_SANITIZE)
    target_compile_options(${name} PRIVATE -O0 -fno-sanitize=undefined)
  endif()
  # The test files of a program are compiled together, a few at a time (VQ_TEST_UNITY_BATCH in
  # one unit): most of a test file's compile time goes to the same library code (GoogleTest's
  # assertions, strings, streams, files) that its neighbours instantiate too. Helpers of a file
  # keep names of their own (an anonymous namespace is shared with the batch's other files).
  if(VQ_TEST_UNITY_BATCH GREATER 0)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VQ_TEST_UNITY_BATCH})
    # GCC takes a test file included into its unit for a header, and a fixture in the file's
    # anonymous namespace for a header's type that every includer would get a copy of.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Where tests find the source tree (fixture sources) and the built programs (tools under test).
  target_compile_definitions(${name} PRIVATE VQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             VQ_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  vq_check_test_names(${name} ${T_SOURCES})
  # Grouped (VQ_TEST_GROUPS): a test per suite, below.
  if(VQ_TEST_GROUPS)
    vq_test_groups(${name} 5)
    return()
  endif()
  # Listing the tests runs the program once: under the sanitizers, with the leak check at its
  # end, on a busy machine that takes longer than CMake's default of 5 s.
  # A case's name is its test's name alone, without the printed parameter: a parameter printed
  # as its bytes holds addresses that differ from run to run, and a name that changes loses the
  # test its recorded cost and its place in a rerun of the failed tests.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "SDL_AUDIODRIVER=dummy" PROCESSORS 5)
  # The waiting tests, chosen by name among those the listing above found (its list of names is
  # read by ctest before this file).
  if(T_WAITING)
    set(waiting_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_waiting.cmake")
    file(WRITE "${waiting_file}"
         "foreach(test IN LISTS ${name}_TESTS)\n"
         "  if(test MATCHES [==[${T_WAITING}]==])\n"
         "    set_tests_properties(\"\${test}\" PROPERTIES PROCESSORS 1 COST 100000)\n"
         "  endif()\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${waiting_file}")
  endif()
endfunction()

# vq_files_with_tests_run(OUT src...): the files that hold a test (TEST, TEST_F, TEST_P) whose
# name VQ_TEST_GROUPS_LEFT_OUT does not match ("Suite.Case", "Prefix/Suite.Case/0" for a
# parameterised one), and the files that hold no test.
function(vq_files_with_tests_run out)
  set(id "[A-Za-z0-9_]+")
  set(gap "[ \t\r\n]*")
  set(kept)
  foreach(src ${ARGN})
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(READ "${path}" content)
    string(REGEX MATCHALL "\nTEST(_F|_P)?\\(${gap}${id}${gap},${gap}${id}${gap}\\)" found "\n${content}")
    set(runs 1)
    if(found)
      set(runs 0)
      foreach(test IN LISTS found)
        string(REGEX REPLACE "^\nTEST(_F|_P)?\\(${gap}(${id})${gap},${gap}(${id}).*$" "\\2.\\3" name "${test}")
        set(names "${name}")
        # A parameterised case is named after each instantiation of its suite in the file
        # ("Prefix/Suite.Case/0"); one instantiated elsewhere is taken to run.
        if(test MATCHES "^\nTEST_P")
          string(REGEX REPLACE "\\..*$" "" suite "${name}")
          string(REGEX MATCHALL "INSTANTIATE_TEST_SUITE_P\\(${gap}${id}${gap},${gap}${suite}${gap}," instances "${content}")
          set(names "")
          foreach(instance IN LISTS instances)
            string(REGEX REPLACE "^INSTANTIATE_TEST_SUITE_P\\(${gap}(${id}).*$" "\\1" prefix "${instance}")
            list(APPEND names "${prefix}/${name}/0")
          endforeach()
        endif()
        if(NOT names)
          set(runs 1)
        endif()
        foreach(full IN LISTS names)
          if(NOT full MATCHES "${VQ_TEST_GROUPS_LEFT_OUT}")
            set(runs 1)
          endif()
        endforeach()
        if(runs)
          break()
        endif()
      endforeach()
    endif()
    if(runs)
      list(APPEND kept "${src}")
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# vq_check_test_names(TARGET src...): stops the configuration when a ctest test of this program
# would have the name of another program's test: ctest runs and reports both under one name, and
# a rerun or a filter by name takes either. The names are read from the sources (TEST and
# TEST_F; a parameterised test's name carries its instantiation's prefix): "Suite.Case" for a
# test of its own, and with VQ_TEST_GROUPS "Suite.*" for a suite's cases that are neither left
# out nor alone (vq_test_groups), so a suite's grouped cases live in one program.
function(vq_check_test_names program)
  set(id "[A-Za-z0-9_]+")
  set(gap "[ \t\r\n]*")
  foreach(src ${ARGN})
    get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(READ "${src}" content)
    string(REGEX MATCHALL "\nTEST(_F)?\\(${gap}${id}${gap},${gap}${id}${gap}\\)" found "\n${content}")
    foreach(test IN LISTS found)
      string(REGEX REPLACE "^\nTEST(_F)?\\(${gap}(${id})${gap},${gap}(${id}).*$" "\\2;\\3" parts "${test}")
      list(GET parts 0 suite)
      list(GET parts 1 case)
      set(names "${suite}.${case}")
      if(VQ_TEST_GROUPS)
        if(NOT VQ_TEST_GROUPS_LEFT_OUT STREQUAL "" AND names MATCHES "${VQ_TEST_GROUPS_LEFT_OUT}")
          set(names)
        elseif(VQ_TEST_GROUPS_ALONE STREQUAL "" OR NOT names MATCHES "${VQ_TEST_GROUPS_ALONE}")
          set(names "${suite}.*")
        endif()
      endif()
      foreach(test_name ${names})
        get_property(owner GLOBAL PROPERTY "VQ_CTEST_NAME_${test_name}")
        if(owner AND NOT owner STREQUAL program)
          message(FATAL_ERROR "ctest test \"${test_name}\" of ${program} (${src}) has the name of a test "
                              "of ${owner}: give the suite a name of its own")
        endif()
        set_property(GLOBAL PROPERTY "VQ_CTEST_NAME_${test_name}" "${program}")
      endforeach()
    endforeach()
  endforeach()
endfunction()

# vq_test_groups(TARGET PROCESSORS): the test program's ctest tests one per suite
# (VQ_TEST_GROUPS), found when ctest runs, with what the tests of gtest_discover_tests get above.
function(vq_test_groups name processors)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}_groups")
  set(tests_file "${base}_tests.cmake")
  set(script "${PROJECT_SOURCE_DIR}/cmake/VQTestGroups.cmake")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${name}>\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"${script}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include(\"${script}\")\n"
    "    vq_write_test_groups(\n"
    "      EXECUTABLE [==[$<TARGET_FILE:${name}>]==]\n"
    "      WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      ENVIRONMENT [==[SDL_AUDIODRIVER=dummy]==]\n"
    "      PROCESSORS ${processors}\n"
    "      TIMEOUT 120\n"
    "      LEFT_OUT [==[${VQ_TEST_GROUPS_LEFT_OUT}]==]\n"
    "      ALONE [==[${VQ_TEST_GROUPS_ALONE}]==]\n"
    "      CTEST_FILE [==[${tests_file}]==])\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# vq_add_bench(NAME SOURCES src... LIBS lib...): a Google Benchmark executable.
function(vq_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  vq_lto_link(${name})
endfunction()

# vq_add_subdirectories(): add every immediate subfolder that has a CMakeLists.txt.
macro(vq_add_subdirectories)
  file(GLOB _vq_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vq_children)
  foreach(_vq_child ${_vq_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_vq_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vq_child}/CMakeLists.txt)
      add_subdirectory(${_vq_child})
    endif()
  endforeach()
endmacro()

# vq_race_build(target...): the code generation that race physics results depend on.
# Every configuration: no contraction into fused multiply-add (GCC contracts by default in C++,
# which changes results), errno-free maths (lets sqrt become one instruction; same results) and
# one fixed instruction-set level (VQ_ISA), never the build machine's own. Optimised
# configurations add -O3 and link-time optimisation (GCC, not with sanitizers or fuzzing); the
# objects carry machine code as well, so that only the programs that race for a player (the
# game, the model library, the benchmarks: vq_lto_link) pay for optimising at link time, and
# tests and tools link the machine code as it is, with the same results.
set(VQ_ISA "x86-64-v2" CACHE STRING "Instruction-set level of the engine and Tolvu (-march)")
set(VQ_LTO OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VQ_SANITIZE AND NOT VQ_FUZZ AND NOT VQ_TSAN
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT VQ_LTO OUTPUT _vq_ipo_output LANGUAGES CXX)
endif()
if(VQ_LTO)
  # gcc-ar keeps the archives' index of link-time symbols.
  find_program(VQ_GCC_AR gcc-ar)
  find_program(VQ_GCC_RANLIB gcc-ranlib)
  if(VQ_GCC_AR AND VQ_GCC_RANLIB)
    set(CMAKE_AR ${VQ_GCC_AR})
    set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qc <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_CXX_ARCHIVE_FINISH "${VQ_GCC_RANLIB} <TARGET>")
  endif()
  # Every program and library links without link-time optimisation unless vq_lto_link chose it
  # (GCC would otherwise optimise any link that meets the engine's objects).
  add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:VQ_LTO_LINK>>>:-fno-lto>)
endif()
# lld links a program on the engine in about half the processor time of the default linker. It
# cannot optimise GCC's link-time objects, so the links vq_lto_link chose keep the default one.
find_program(VQ_LLD ld.lld)
if(VQ_LLD)
  add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:VQ_LTO_LINK>>>:-fuse-ld=lld>)
endif()
function(vq_race_build)
  foreach(t ${ARGN})
    target_compile_options(${t} PRIVATE -ffp-contract=off -fno-math-errno -march=${VQ_ISA}
                                        $<$<NOT:$<CONFIG:Debug>>:-O3>)
    if(VQ_LTO)
      target_compile_options(${t} PRIVATE -flto=auto -ffat-lto-objects)
    endif()
  endforeach()
endfunction()

# vq_lto_link(target...): these programs and libraries optimise the engine at link time.
function(vq_lto_link)
  if(VQ_LTO)
    foreach(t ${ARGN})
      set_property(TARGET ${t} PROPERTY VQ_LTO_LINK ON)
      target_link_options(${t} PRIVATE -flto=auto)
    endforeach()
  endif()
endfunction()
