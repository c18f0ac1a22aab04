# Debian packages only (scripts/setup installs them).
# libcurl is not linked: the HTTP client loads it on first use so that commands without a
# network call do not pay its start-up cost (see src/api/curl_library.cpp).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
find_path(JSON_INCLUDE_DIR nlohmann/json.hpp REQUIRED)
find_path(FMT_INCLUDE_DIR fmt/format.h REQUIRED)

add_library(kest_deps INTERFACE)
target_include_directories(kest_deps SYSTEM INTERFACE ${CURL_INCLUDE_DIR} ${CLI11_INCLUDE_DIR}
                           ${JSON_INCLUDE_DIR} ${FMT_INCLUDE_DIR})
# fmt header-only: one shared library fewer to load at start-up.
target_compile_definitions(kest_deps INTERFACE FMT_HEADER_ONLY=1)
target_link_libraries(kest_deps INTERFACE PkgConfig::UTF8PROC Threads::Threads ${CMAKE_DL_LIBS})

# cpp-httplib for the loopback servers of the tests and kest-mock (never for kestcore). Debian's
# package is a compiled library, and its header must be read with the same feature macros as
# the library was built with (they change struct layouts): take both from its pkg-config file.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
