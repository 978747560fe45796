# Run by CTest when it reads the test list: registers one test per test suite
# of a GoogleTest program, so the cases of a suite share one process (a
# sanitized process costs a good part of a second to start) while suites
# still run in parallel.
#
# Set by the including file: VANTREL_SUITE_PROGRAM, VANTREL_SUITE_PREFIX,
# VANTREL_SUITE_CACHE (the generated list, rebuilt when the program is newer),
# VANTREL_SUITE_ENV (one NAME=value), VANTREL_SUITE_TIMEOUT, VANTREL_CMAKE;
# optionally VANTREL_SUITE_LAUNCHER (a command the program runs under, such
# as an X server of its own), VANTREL_SUITE_LABELS and VANTREL_SUITE_FIXTURES
# (a CTest fixture the suites need; its suites share what it sets up, such as
# the sync server's accounts, so they run one at a time).

if(NOT EXISTS "${VANTREL_SUITE_PROGRAM}")
  # Not built: one test that fails and says so, rather than no tests at all.
  add_test("${VANTREL_SUITE_PREFIX}NOT_BUILT" "${VANTREL_SUITE_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${VANTREL_SUITE_CACHE}" OR "${VANTREL_SUITE_PROGRAM}" IS_NEWER_THAN "${VANTREL_SUITE_CACHE}")
  execute_process(
    COMMAND "${VANTREL_CMAKE}" -E env "${VANTREL_SUITE_ENV}" "${VANTREL_SUITE_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 300)
  if(NOT listing_result EQUAL 0)
    file(REMOVE "${VANTREL_SUITE_CACHE}")
    add_test("${VANTREL_SUITE_PREFIX}NOT_LISTED" "${VANTREL_SUITE_PROGRAM}" --gtest_list_tests)
    set_tests_properties("${VANTREL_SUITE_PREFIX}NOT_LISTED" PROPERTIES ENVIRONMENT "${VANTREL_SUITE_ENV}")
    return()
  endif()

  # Suite lines start in the first column and end with "." (a typed or
  # parameterized suite adds a "  # ..." comment); case lines are indented.
  set(launcher "")
  foreach(word IN LISTS VANTREL_SUITE_LAUNCHER)
    string(APPEND launcher "[==[${word}]==] ")
  endforeach()
  set(labels "")
  if(VANTREL_SUITE_LABELS)
    set(labels " LABELS [==[${VANTREL_SUITE_LABELS}]==]")
  endif()
  if(VANTREL_SUITE_FIXTURES)
    string(APPEND labels " FIXTURES_REQUIRED [==[${VANTREL_SUITE_FIXTURES}]==]"
      " RESOURCE_LOCK [==[${VANTREL_SUITE_FIXTURES}]==]")
  endif()
  set(script "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${VANTREL_SUITE_PREFIX}${suite}")
      string(APPEND script
        "add_test([==[${name}]==] ${launcher}[==[${VANTREL_SUITE_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${VANTREL_SUITE_ENV}]==] TIMEOUT ${VANTREL_SUITE_TIMEOUT}${labels})\n")
    endif()
  endforeach()
  file(WRITE "${VANTREL_SUITE_CACHE}" "${script}")
endif()
include("${VANTREL_SUITE_CACHE}")
