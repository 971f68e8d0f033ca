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
# A suite's time-out only ends a hang, and it is set once, here, while the waits inside a suite
# follow the load as it comes: it allows for the build's slowness (QUILLON_TEST_BUILD_SCALE, set by
# scripts/test.sh) on a machine four times as busy as its cores, or QUILLON_TEST_TIME_SCALE when
# that is more. Figures in tenths.
function(tenths_of variable out)
  set(tenths 10)
  if("$ENV{${variable}}" MATCHES "^([0-9]+)(\\.([0-9]))?")
    set(fraction "${CMAKE_MATCH_3}")
    if(fraction STREQUAL "")
      set(fraction 0)
    endif()
    math(EXPR tenths "${CMAKE_MATCH_1} * 10 + ${fraction}")
    if(tenths LESS 10)
      set(tenths 10)
    endif()
  endif()
  set(${out} ${tenths} PARENT_SCOPE)
endfunction()
tenths_of(QUILLON_TEST_BUILD_SCALE build_tenths)
tenths_of(QUILLON_TEST_TIME_SCALE given_tenths)
math(EXPR scale_tenths "${build_tenths} * 4")
if(given_tenths GREATER scale_tenths)
  set(scale_tenths ${given_tenths})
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
