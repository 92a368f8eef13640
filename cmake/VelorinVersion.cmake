# The program's version, shown in the settings and compared with the published
# one by the update check. Windows carries it in the executable's version block.
set(VELORIN_VERSION "1.4.2+142")
# The day that version was released, for the software centres' description.
set(VELORIN_RELEASE_DATE "2026-12-15")
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\+([0-9]+)$" _velorin_version_parts ${VELORIN_VERSION})
if(NOT _velorin_version_parts)
  message(FATAL_ERROR "VELORIN_VERSION must read major.minor.patch+build: ${VELORIN_VERSION}")
endif()
# The four numbers of the fixed version (1.4.2+142 is 1,4,2,142).
set(VELORIN_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")
set(VELORIN_VERSION_DOTTED "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
