# The tests of the Windows build run under Wine (wine-run, the toolchain's emulator). What they
# share for a test run, an X display for the window's tests and a wineserver kept running, is set
# up before the suites' tests and taken down after them (wine-session, the fixture wine_session,
# which every suite's tests require). The cases are listed when ctest starts, not at build time,
# so that building never waits for Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
get_filename_component(_wine_state "${FSEQ2WS2_WINDOWS_DEPS}" DIRECTORY)
add_test(NAME wine_session_start COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-session start
                                         ${_wine_state} ${FSEQ2WS2_WINDOWS_DEPS})
add_test(NAME wine_session_stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-session stop ${_wine_state})
set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session)
set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine_session)
set(FSEQ2WS2_SUITE_TEST_PROPERTIES FIXTURES_REQUIRED wine_session)
