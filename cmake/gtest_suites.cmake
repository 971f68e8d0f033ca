# Read by CTest when it loads the tests: one CTest test per GoogleTest suite of TEST_EXECUTABLE,
# running the suite's tests in one process. Under the sanitizers a process's start costs about as
# much as a short test, and the suites are many enough to keep every core busy.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  # A test that fails with the reason, so that a listing failure cannot pass as an empty suite.
  add_test(NAME listing_failed COMMAND "${CMAKE_COMMAND}" -E false)
  message(WARNING "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}): ${errors}")
  return()
endif()
# The run's time scale (QUILLON_TEST_TIME_SCALE, set by scripts/test.sh, in tenths here) stretches
# the time-out of each suite as it does the waits inside them.
set(scale_tenths 10)
if("$ENV{QUILLON_TEST_TIME_SCALE}" MATCHES "^([0-9]+)(\\.([0-9]))?")
  set(tenths "${CMAKE_MATCH_3}")
  if(tenths STREQUAL "")
    set(tenths 0)
  endif()
  math(EXPR scale_tenths "${CMAKE_MATCH_1} * 10 + ${tenths}")
  if(scale_tenths LESS 10)
    set(scale_tenths 10)
  endif()
endif()
math(EXPR suite_timeout "${SUITE_TIMEOUT} * ${scale_tenths} / 10")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suites start the line ("Suite." or "Prefix/Suite."); their tests are indented below them.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}" "${TEST_EXECUTABLE}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES TIMEOUT ${suite_timeout})
    list(FIND LOADING_SUITES "${suite}" loading)
    if(NOT loading EQUAL -1)
      set_tests_properties("${suite}" PROPERTIES PROCESSORS 2 RESOURCE_LOCK machine_load)
    endif()
  endif()
endforeach()
