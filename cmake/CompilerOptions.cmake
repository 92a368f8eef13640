add_library(velorin_options INTERFACE)
target_compile_options(velorin_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(velorin_options INTERFACE
  QT_NO_KEYWORDS)
if(VELORIN_WARNINGS_AS_ERRORS)
  target_compile_options(velorin_options INTERFACE -Werror)
endif()
if(VELORIN_BUILD_FUZZ)
  # Coverage for the fuzzer across the library, not only the entry.
  target_compile_options(velorin_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(VELORIN_SANITIZE)
  target_compile_options(velorin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velorin_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang 14 cannot assemble coroutines built with the function-type check.
    target_compile_options(velorin_options INTERFACE -fno-sanitize=function)
  endif()
endif()

# Only the heavy headers nearly every file pulls in (a fatter header slowed the
# build), and those given: the tests add their framework. Targets with the same
# flags reuse one target's header (target_precompile_headers REUSE_FROM)
# instead of building their own.
function(velorin_precompile target)
  target_precompile_headers(${target} PRIVATE
    <QString> <QByteArray> <QObject> <QDebug>
    <memory> <optional> <functional> <vector> ${ARGN})
endfunction()
