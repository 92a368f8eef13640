# ccache keyed on paths relative to the source root, so that a fresh clone in
# another folder (CI) reuses what an earlier build cached.
find_program(VELORIN_CCACHE ccache)
if(VELORIN_CCACHE)
  set(_launcher ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${VELORIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
