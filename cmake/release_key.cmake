# The public key releases are verified with (kest-container update). KEST_RELEASE_PUBLIC_KEY is
# its one-line base64 form; left empty, the key is the second line of keys/kest-release.pub, so
# rotating the key in that file reaches every build directory at its next configure.
#
# releasePublicKey() is defined outside kestcore, in src/update/release_public_key.cpp, which
# each executable compiles with its own trusted_release_key.h: kest_release_key (this key) for
# the tool, kest-mock, fuzz and bench programs; the tests' kest_test_key (tests/CMakeLists.txt)
# for the tests and kest-container-testkey. kestcore is built once for all of them.
include(${CMAKE_CURRENT_LIST_DIR}/release_key_check.cmake)

set(KEST_RELEASE_PUBLIC_KEY "" CACHE STRING
    "Minisign public key (one-line base64) releases must be signed with; empty: keys/kest-release.pub")
set(KEST_RELEASE_KEY_FILE ${PROJECT_SOURCE_DIR}/keys/kest-release.pub)
if(KEST_RELEASE_PUBLIC_KEY STREQUAL "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KEST_RELEASE_KEY_FILE})
  file(STRINGS ${KEST_RELEASE_KEY_FILE} key_file_lines)
  list(LENGTH key_file_lines key_file_line_count)
  if(NOT key_file_line_count EQUAL 2)
    message(FATAL_ERROR "${KEST_RELEASE_KEY_FILE}: expected a comment line and the key line")
  endif()
  list(GET key_file_lines 1 kest_trusted_key)
  string(STRIP "${kest_trusted_key}" kest_trusted_key)
  kest_check_release_key("${kest_trusted_key}" "${KEST_RELEASE_KEY_FILE}")
else()
  set(kest_trusted_key "${KEST_RELEASE_PUBLIC_KEY}")
  kest_check_release_key("${kest_trusted_key}" "KEST_RELEASE_PUBLIC_KEY")
endif()

set(KEST_RELEASE_KEY_SOURCE ${PROJECT_SOURCE_DIR}/src/update/release_public_key.cpp)
set(kest_release_key_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/release-key)
file(CONFIGURE OUTPUT ${kest_release_key_dir}/trusted_release_key.h
     CONTENT "#define KEST_TRUSTED_RELEASE_KEY \"${kest_trusted_key}\"\n")

# kest_trusted_key_library(<name> <directory of trusted_release_key.h> [generated header]):
# the object library that gives an executable its releasePublicKey().
function(kest_trusted_key_library name header_dir)
  add_library(${name} OBJECT ${KEST_RELEASE_KEY_SOURCE} ${ARGN})
  target_include_directories(${name} PRIVATE ${header_dir} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE kest_warnings)
endfunction()

kest_trusted_key_library(kest_release_key ${kest_release_key_dir})
