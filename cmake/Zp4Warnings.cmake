# Compiler warnings for our own targets (src/, sim/, tools/): -Wall -Wextra,
# and with ZP4_WERROR every warning fails the build (CI turns it on).
#
# The options are PRIVATE: they apply to the target's own files and to its
# precompiled header, and to nothing that links it. A target that reuses
# another's precompiled header (REUSE_FROM) must get the same call as the
# owner, or the compiler refuses the header.
#
#   zp4_warnings(target...)

option(ZP4_WERROR "Treat compiler warnings in our own code as errors" OFF)

function(zp4_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(ZP4_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endforeach()
endfunction()
