# Read at ctest time (a directory's TEST_INCLUDE_FILES): lists the tests of one
# test program and adds one ctest test per test suite, run in one process with
# a filter. A process per suite instead of per test: starting a sanitized test
# program costs more than most of its tests.
# In: exe, env (the ENVIRONMENT property), timeout.
if(NOT EXISTS "${exe}")
  add_test("${exe}_NOT_BUILT" "${exe}")
  return()
endif()
execute_process(COMMAND "${exe}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  get_filename_component(program "${exe}" NAME)
  add_test("${program}_LISTING_FAILED" "${exe}" --gtest_list_tests)
  return()
endif()
# The long suites (the road tests, which run the whole program, and a few others of several
# minutes under the sanitizers) get one ctest test per test instead: on two cores a suite of
# ten minutes would otherwise be the run's tail, and its time bound is then each test's.
set(own_processes "Road|^XTCIOrderTest$|^CameraJP2$|^FramePhotoBookTest$|^ExtractPicture$|^XtciAccountsTest$|^XtciOrdersTest$|^OnlineOrderActionsTest$|^Kinds_OutsidePrintColours$")
# A slower machine lengthens the tests' own waits with ALBARO_TEST_WAIT_SCALE (tests/common/Waits.h),
# and their time bound with them.
if(DEFINED ENV{ALBARO_TEST_WAIT_SCALE} AND "$ENV{ALBARO_TEST_WAIT_SCALE}" MATCHES "^[0-9]+$")
  math(EXPR timeout "${timeout} * $ENV{ALBARO_TEST_WAIT_SCALE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(split FALSE)
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends in ".", perhaps with a
  # "  # TypeParam = ..." comment after it; its tests are indented, perhaps with a
  # "  # GetParam() = ..." comment after them.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(REPLACE "/" "_" name "${suite}")
    if(suite MATCHES "${own_processes}")
      set(split TRUE)
    else()
      set(split FALSE)
      add_test("${name}" "${exe}" "--gtest_filter=${suite}.*")
      set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${env}" TIMEOUT "${timeout}")
    endif()
  elseif(split AND line MATCHES "^  ([^ #]+)")
    set(test "${CMAKE_MATCH_1}")
    string(REPLACE "/" "_" test_name "${test}")
    add_test("${name}.${test_name}" "${exe}" "--gtest_filter=${suite}.${test}")
    set_tests_properties("${name}.${test_name}" PROPERTIES ENVIRONMENT "${env}" TIMEOUT "${timeout}")
  endif()
endforeach()
