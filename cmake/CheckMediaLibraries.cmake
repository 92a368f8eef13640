# Fails when the app library the program loads (APP) needs Qt Multimedia or
# Qt PDF: those, and the sound, codec and PDF libraries under them, belong to
# the media module (MODULE), loaded when media is first opened, never before
# the first frame. The module must need them, or the check reads nothing.
#   cmake -DAPP=<libapp.so> -DMODULE=<libapp_media.so> -P CheckMediaLibraries.cmake
find_program(READELF readelf REQUIRED)

function(needed_libraries out file)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf could not read ${file}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[([^]]+)\\]" entries "${dynamic}")
  list(TRANSFORM entries REPLACE "\\(NEEDED\\)[^[]*\\[([^]]+)\\]" "\\1")
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

set(media_pattern "^libQt6(Multimedia|MultimediaWidgets|Pdf|PdfWidgets)\\.so")

needed_libraries(app_needs ${APP})
set(app_media ${app_needs})
list(FILTER app_media INCLUDE REGEX "${media_pattern}")
if(app_media)
  message(FATAL_ERROR "${APP} needs ${app_media}: load them through the media module instead")
endif()

needed_libraries(module_needs ${MODULE})
list(FILTER module_needs INCLUDE REGEX "${media_pattern}")
foreach(library libQt6Multimedia libQt6Pdf)
  string(FIND "${module_needs}" "${library}.so" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${MODULE} does not need ${library} (needs: ${module_needs})")
  endif()
endforeach()
message(STATUS "${APP} needs no media library; ${MODULE} needs ${module_needs}")
