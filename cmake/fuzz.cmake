# libFuzzer build of the fuzz targets under fuzz/: -DKEST_FUZZ=ON with clang
# (CC=clang CXX=clang++). Everything is compiled with coverage for the fuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets link libFuzzer itself.
option(KEST_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(KEST_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KEST_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(KEST_SANITIZE)
    message(FATAL_ERROR "KEST_FUZZ already builds with the sanitizers; leave KEST_SANITIZE off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
