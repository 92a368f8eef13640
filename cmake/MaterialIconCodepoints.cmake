# Turns the codepoint map that the Debian Material Icons font package ships
# (a Sass map of "name": hex) into a sorted C++ table, so that an icon is
# found by its name without depending on the font's ligatures being shaped.
#
#   cmake -DINPUT=<_variables.scss> -DOUTPUT=<table.inc> -P MaterialIconCodepoints.cmake
file(STRINGS ${INPUT} lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
if(NOT lines)
  message(FATAL_ERROR "No Material icon codepoints in ${INPUT}")
endif()
set(entries "")
foreach(line ${lines})
  string(REGEX MATCH "\"([a-z0-9_]+)\": ([0-9a-f]+)" _ "${line}")
  # A space sorts below every character of a name, so a name sorts before its longer relatives.
  list(APPEND entries "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
endforeach()
list(SORT entries)
list(REMOVE_DUPLICATES entries)
set(content "// Generated from ${INPUT}; sorted by name.\n")
foreach(entry ${entries})
  string(REPLACE " " ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 code)
  string(APPEND content "{\"${name}\", 0x${code}},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${content}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
