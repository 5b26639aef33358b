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
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends in ".", perhaps with a
  # "  # TypeParam = ..." comment after it; its tests are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(REPLACE "/" "_" name "${suite}")
    add_test("${name}" "${exe}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${env}" TIMEOUT "${timeout}")
  endif()
endforeach()
