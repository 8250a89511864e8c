# Test: the changelog's latest entry is for the version the project builds, so
# that a version bump without a changelog entry is caught before packaging.
# cmake -DCHANGELOG=... -DVERSION=... -P CheckChangelog.cmake
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^vorentix \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: the first line is no changelog entry header: '${first}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the latest entry is for ${CMAKE_MATCH_1}, the project is version ${VERSION}: add an entry")
endif()
