# Writes CTEST_FILE: one test per suite that TEST_EXECUTABLE lists.
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${result}\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
    # A suite line is "Suite." or "Prefix/Suite." (typed suites add "  # TypeParam = ...");
    # test lines start with blanks.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
        set(suite ${CMAKE_MATCH_1})
        string(APPEND content
            "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES ENVIRONMENT TWK_TEST=1 "
            "LABELS [==[${TEST_LABEL}]==] "
            # A suite whose every test skipped itself (as root, say) shows as skipped.
            "SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests]==])\n")
    endif()
endforeach()
file(WRITE ${CTEST_FILE} "${content}")
