# Sanitizer build of everything (library, binary, emulator, tests): -DKEST_SANITIZE=ON.
# AddressSanitizer and UndefinedBehaviorSanitizer with no recovery, so the first report fails
# the test that caused it. Set before any target is defined so every target gets it.
option(KEST_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KEST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_definitions(KEST_SANITIZE=1)
endif()

# The build type scripts/test uses for it: -O0 compiles fastest and keeps every check; -g1
# (line tables only, nearly free) gives the reports file:line. project() has already made an
# empty cache entry for these flags when the build type is Sanitize (CMake makes one for the
# build type being configured), and a set(... CACHE ...) leaves an existing entry alone: only
# an empty entry is given the default, so a value given on the command line stays.
set(KEST_SANITIZE_BUILD_FLAGS -O0 -g1)
if(NOT CMAKE_CXX_FLAGS_SANITIZE)
  list(JOIN KEST_SANITIZE_BUILD_FLAGS " " kest_sanitize_flags)
  set(CMAKE_CXX_FLAGS_SANITIZE "${kest_sanitize_flags}" CACHE STRING "Flags of the Sanitize build type" FORCE)
endif()
