# Test groups (VQ_TEST_GROUPS): each ctest test of a GoogleTest program runs one whole suite in
# one process, named after it ("Suite.*"). Included by ctest before it runs the tests (the program's
# include file, written by vq_add_test), like the PRE_TEST discovery of CMake's GoogleTest module:
# the program lists its tests, and the ctest file is written again whenever the program, this
# script or the include file (the build's settings) is newer than it.
#
# A case is known by the name a test of its own would have (gtest_discover_tests with
# NO_PRETTY_VALUES: "Suite.Name", "Prefix/Suite.Name/0"). LEFT_OUT, a CMake regular expression
# on those names, leaves cases out of every test; ALONE keeps the matching cases in a test of
# their own under that name. The other cases of a suite run together, the suite's left-out and
# alone cases taken out of its filter.

function(vq_write_test_groups)
  cmake_parse_arguments(G "" "EXECUTABLE;WORKING_DIR;ENVIRONMENT;PROCESSORS;TIMEOUT;LEFT_OUT;ALONE;CTEST_FILE" "" ${ARGN})
  execute_process(
    COMMAND "${G_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${G_WORKING_DIR}"
    TIMEOUT ${G_TIMEOUT}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${G_EXECUTABLE} failed (${result}):\n${output}")
  endif()
  # The printed type or value parameters (after '#') are no part of a name.
  string(REGEX REPLACE " +#[^\n]*" "" output "${output}")
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")

  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite})
    elseif(line MATCHES "^  +([^ ]+)$" AND DEFINED suite)
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(properties "WORKING_DIRECTORY [==[${G_WORKING_DIR}]==] ENVIRONMENT [==[${G_ENVIRONMENT}]==] PROCESSORS ${G_PROCESSORS}")
  set(script "")
  foreach(suite IN LISTS suites)
    set(taken_out)
    set(grouped 0)
    foreach(case IN LISTS cases_${suite})
      set(name "${suite}.${case}")
      if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
        # Not run without --gtest_also_run_disabled_tests, as ctest does not run a disabled test.
        continue()
      elseif(NOT G_LEFT_OUT STREQUAL "" AND name MATCHES "${G_LEFT_OUT}")
        list(APPEND taken_out "${name}")
      elseif(NOT G_ALONE STREQUAL "" AND name MATCHES "${G_ALONE}")
        list(APPEND taken_out "${name}")
        string(APPEND script
          "add_test([==[${name}]==] [==[${G_EXECUTABLE}]==] [==[--gtest_filter=${name}]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES ${properties}"
          " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      else()
        set(grouped 1)
      endif()
    endforeach()
    if(grouped)
      # No SKIP_REGULAR_EXPRESSION here: one skipped case would hide its neighbours' failures.
      set(filter "${suite}.*")
      if(taken_out)
        list(JOIN taken_out ":" negative)
        string(APPEND filter "-${negative}")
      endif()
      string(APPEND script
        "add_test([==[${suite}.*]==] [==[${G_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${suite}.*]==] PROPERTIES ${properties})\n")
    endif()
  endforeach()
  file(WRITE "${G_CTEST_FILE}" "${script}")
endfunction()
