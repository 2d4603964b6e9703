# One CTest test per GoogleTest suite, not per test: a test program's start (sanitizer
# runtime, registered globals, the App fixture's fonts) costs far more than most of its tests,
# and the tests of one suite share their setup by design. `ctest -R Suite` runs one suite;
# the program itself takes `--gtest_filter=Suite.Test` for a single test.
#
# The suites are listed after every link, as gtest_discover_tests lists tests.
function(twk_add_test_suites target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "")
    set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
                -D CTEST_FILE=${ctest_file} -D TEST_LABEL=${arg_LABEL}
                -P ${CMAKE_SOURCE_DIR}/cmake/test_suites_run.cmake
        BYPRODUCTS ${ctest_file}
        VERBATIM)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()
