# Sanitizer build of everything (library, binary, emulator, tests): -DKEST_SANITIZE=ON.
# AddressSanitizer and UndefinedBehaviorSanitizer with no recovery, so the first report fails
# the test that caused it. Set before any target is defined so every target gets it.
option(KEST_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KEST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_definitions(KEST_SANITIZE=1)
endif()
# The build type scripts/test uses for it: -O1 keeps every check and compiles faster than -O2.
set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g" CACHE STRING "Flags of the Sanitize build type")
set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "" CACHE STRING "Linker flags of the Sanitize build type")
