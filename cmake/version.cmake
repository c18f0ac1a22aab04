# The version is written once, in project(); the code reads it from a generated header.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/core/version.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/core/version.h @ONLY)
