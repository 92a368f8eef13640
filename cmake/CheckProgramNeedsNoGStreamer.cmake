# Run as a test: fails when the program needs a GStreamer library at start,
# or when the media module, which brings GStreamer in at the first call,
# shows the loader more than its entry.
function(dynamic_section file out)
  execute_process(COMMAND readelf -d -W ${file} OUTPUT_VARIABLE section RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf cannot read ${file}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${section}")
  set(${out} "${needed}" PARENT_SCOPE)
endfunction()

dynamic_section(${PROGRAM} program_needs)
foreach(entry ${program_needs})
  if(entry MATCHES "\\[(libgst[^]]*)\\]")
    message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1} at start; GStreamer belongs to the media module")
  endif()
endforeach()

dynamic_section(${MODULE} module_needs)
if(NOT module_needs MATCHES "\\[libgstreamer-1\\.0\\.so")
  message(FATAL_ERROR "${MODULE} does not need libgstreamer-1.0: is it the media module?")
endif()

execute_process(COMMAND readelf --dyn-syms -W ${MODULE} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${symbols}")
set(shown "")
foreach(line ${lines})
  # Defined (not UND) global or weak symbols: what the module offers others.
  if(line MATCHES "(GLOBAL|WEAK) +[A-Z]+ +[0-9]+ +([^ ]+)$")
    list(APPEND shown "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT shown STREQUAL "velorin_media_facilities")
  message(FATAL_ERROR "${MODULE} shows the loader [${shown}], not only its entry velorin_media_facilities")
endif()
