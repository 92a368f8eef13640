# The app library is built from one object library per layer (DESIGN §1),
# declared lowest first. Each layer compiles against an include root of its own
# that links the folders of that layer and of the layers below it only, so an
# include of a higher layer's header does not compile ("No such file"). Every
# header of a layer is compiled once against that root too, so a header that
# no source of its own layer includes is held to the same rule.
#
#   velorin_app_layer(<name> <folder>...)
#     <folder>: a path under app/ with everything beneath it, or "<path>/*" for
#     only the files directly in <path> ("*": those directly in app/).
#   velorin_app_library(<target>)
#     the shared library of all layers; fails when a file of app/ is in no layer.

# What the app's users see of its dependencies. Every layer uses these and the
# private ones alike, so that one precompiled header serves all layers.
add_library(velorin_app_dependencies INTERFACE)
target_link_libraries(velorin_app_dependencies INTERFACE
  platform Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent Qt6::WebSockets
  QCoro6::Core QCoro6::Network QCoro6::WebSockets nlohmann_json::nlohmann_json velorin_options)

set(velorin_app_dir ${CMAKE_SOURCE_DIR}/app)
file(GLOB_RECURSE velorin_app_files CONFIGURE_DEPENDS ${velorin_app_dir}/*.cpp ${velorin_app_dir}/*.h)
list(TRANSFORM velorin_app_files REPLACE "^${velorin_app_dir}/" "")

# The files of one folder entry, relative to app/.
function(_velorin_folder_files out folder)
  if(folder STREQUAL "*")
    set(pattern "^[^/]+$")
  elseif(folder MATCHES "^(.+)/\\*$")
    set(pattern "^${CMAKE_MATCH_1}/[^/]+$")
  else()
    set(pattern "^${folder}/")
  endif()
  set(files ${velorin_app_files})
  list(FILTER files INCLUDE REGEX "${pattern}")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Fails when a whole folder would also show a folder inside it that is listed
# on its own (and may belong to a higher layer).
function(_velorin_check_folder layer folder listed)
  foreach(other ${listed})
    if(other STREQUAL folder)
      message(FATAL_ERROR "App layer ${layer}: ${folder} is already in a layer")
    endif()
    foreach(pair "${folder};${other}" "${other};${folder}")
      list(GET pair 0 outer)
      list(GET pair 1 inner)
      string(FIND "${inner}" "${outer}/" at)
      if(at EQUAL 0 AND NOT outer MATCHES "\\*$")
        message(FATAL_ERROR "App layer ${layer}: ${outer} would show ${inner}; list ${outer}/* and its subfolders instead")
      endif()
    endforeach()
  endforeach()
endfunction()

# Links the headers of these folder entries into an include root.
function(_velorin_link_headers root)
  foreach(folder ${ARGN})
    if(folder MATCHES "\\*$")
      _velorin_folder_files(paths ${folder})
      list(FILTER paths INCLUDE REGEX "\\.h$")
    elseif(IS_DIRECTORY ${velorin_app_dir}/${folder})
      set(paths ${folder})
    else()
      set(paths "")
    endif()
    foreach(path ${paths})
      get_filename_component(parent ${root}/${path} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${velorin_app_dir}/${path} ${root}/${path} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

function(velorin_app_layer name)
  get_property(layers GLOBAL PROPERTY velorin_app_layers)
  get_property(visible GLOBAL PROPERTY velorin_app_folders)
  set(files "")
  foreach(folder ${ARGN})
    _velorin_check_folder(${name} ${folder} "${visible}")
    list(APPEND visible ${folder})
    _velorin_folder_files(folder_files ${folder})
    list(APPEND files ${folder_files})
  endforeach()
  set_property(GLOBAL PROPERTY velorin_app_folders ${visible})

  # Made afresh at every configure, so that a folder dropped from a layer
  # leaves its root (removing the links never touches what they point at).
  set(root ${CMAKE_BINARY_DIR}/app_layers/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  _velorin_link_headers(${root} ${visible})

  if(NOT files)
    return()
  endif()
  set(target app_${name})
  set(sources ${files})
  list(TRANSFORM sources PREPEND ${velorin_app_dir}/)
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PRIVATE ${root} ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(below "")
  if(layers)
    list(GET layers -1 below)
  endif()
  target_link_libraries(${target} PUBLIC velorin_app_dependencies ${below}
    PRIVATE PkgConfig::SQLCIPHER PkgConfig::BOTAN OpenSSL::Crypto)
  get_property(pch_owner GLOBAL PROPERTY velorin_app_pch_owner)
  if(pch_owner)
    target_precompile_headers(${target} REUSE_FROM ${pch_owner})
  else()
    velorin_precompile(${target})
    set(pch_owner ${target})
    set_property(GLOBAL PROPERTY velorin_app_pch_owner ${pch_owner})
  endif()
  set_property(GLOBAL APPEND PROPERTY velorin_app_layers ${target})

  # Every header of the layer in one unit, built with the layer but linked nowhere.
  set(headers ${files})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  if(headers)
    list(TRANSFORM headers REPLACE "(.+)" "#include \"\\1\"")
    list(JOIN headers "\n" content)
    set(check ${CMAKE_BINARY_DIR}/app_layers/${name}_headers.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "${content}\n" @ONLY)
    add_library(${target}_headers OBJECT ${check})
    set_target_properties(${target}_headers PROPERTIES AUTOMOC OFF)
    target_include_directories(${target}_headers PRIVATE ${root} ${CMAKE_CURRENT_BINARY_DIR}/generated)
    target_link_libraries(${target}_headers PRIVATE ${target} PkgConfig::SQLCIPHER PkgConfig::BOTAN OpenSSL::Crypto)
    target_precompile_headers(${target}_headers REUSE_FROM ${pch_owner})
  endif()
endfunction()

function(velorin_app_library target)
  get_property(layers GLOBAL PROPERTY velorin_app_layers)
  get_property(folders GLOBAL PROPERTY velorin_app_folders)
  set(claimed "")
  foreach(folder ${folders})
    _velorin_folder_files(files ${folder})
    list(APPEND claimed ${files})
  endforeach()
  set(unclaimed ${velorin_app_files})
  list(REMOVE_ITEM unclaimed ${claimed})
  if(unclaimed)
    list(TRANSFORM unclaimed PREPEND "app/")
    message(FATAL_ERROR "In no app layer (add their folders to one in app/CMakeLists.txt): ${unclaimed}")
  endif()

  add_library(${target} SHARED)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_include_directories(${target} PUBLIC ${velorin_app_dir})
  target_link_libraries(${target} PUBLIC velorin_app_dependencies PRIVATE ${layers})
endfunction()
