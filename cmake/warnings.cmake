# Warnings on everywhere; treated as errors when KEST_WERROR is on (CI turns it on).
option(KEST_WERROR "Treat warnings as errors" OFF)
function(kest_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(KEST_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
