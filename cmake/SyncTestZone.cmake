# The sync zone of a qualification build (VANTREL_SYNC_TEST_ZONE): empty in
# every ordinary build, else a zone whose name begins
# "Vantrel.Qualification.". The same value names the zone the program syncs
# to, so any other value is refused rather than moving a build to another
# zone. It is written into a C string: only letters, digits, ".", "_" and "-".
#
# Also runs on its own, for the tests of the rule:
#   cmake -DVANTREL_SYNC_TEST_ZONE=VALUE -P cmake/SyncTestZone.cmake
function(vantrel_check_sync_test_zone zone)
  if(zone STREQUAL "")
    return()
  endif()
  if(NOT zone MATCHES "^Vantrel\\.Qualification\\.[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "Not a qualification zone: VANTREL_SYNC_TEST_ZONE \"${zone}\". "
      "Leave it empty, or name a zone beginning \"Vantrel.Qualification.\" followed by "
      "letters, digits, \".\", \"_\" or \"-\".")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vantrel_check_sync_test_zone("${VANTREL_SYNC_TEST_ZONE}")
  message(STATUS "VANTREL_SYNC_TEST_ZONE \"${VANTREL_SYNC_TEST_ZONE}\" is accepted")
endif()
