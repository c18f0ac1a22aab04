# Debian packages only (scripts/setup installs them).
# libcurl is not linked: the HTTP client loads it on first use so that commands without a
# network call do not pay its start-up cost (see src/api/curl_library.cpp).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# utf8proc from its static archive: a shared library costs every start-up a load and its
# relocations, however little of it a command uses.
find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
find_library(KEST_UTF8PROC_STATIC NAMES libutf8proc.a REQUIRED)
# libcurl's header only: the library itself is opened with dlopen.
find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
# CLI11 reads kest-mock's options (the tool has its own parser, src/cli/flag_parser.h).
find_package(CLI11 CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)

add_library(kest_deps INTERFACE)
target_include_directories(kest_deps SYSTEM INTERFACE ${CURL_INCLUDE_DIR} ${UTF8PROC_INCLUDE_DIR})
# fmt header-only: one shared library fewer to load at start-up.
target_link_libraries(kest_deps INTERFACE nlohmann_json::nlohmann_json fmt::fmt-header-only
                                          ${KEST_UTF8PROC_STATIC} Threads::Threads ${CMAKE_DL_LIBS})

# cpp-httplib for the loopback servers of the tests and kest-mock (never for kestcore). Debian's
# package is a compiled library, and its header must be read with the same feature macros as
# the library was built with (they change struct layouts): take both from its pkg-config file.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# libsodium (SHA-256 of release downloads, Ed25519 and BLAKE2b of their signatures, hex and
# base64) from its static archive: only the objects used are linked in, and start-up loads no
# further shared library. The tool links no OpenSSL of its own; its TLS is libcurl's (the
# terminal's wss:// connection included), loaded on first use.
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(KEST_LIBSODIUM_STATIC NAMES libsodium.a REQUIRED)
target_include_directories(kest_deps SYSTEM INTERFACE ${SODIUM_INCLUDE_DIR})
target_link_libraries(kest_deps INTERFACE ${KEST_LIBSODIUM_STATIC})
# OpenSSL for kest-mock's TLS terminal endpoint only: the shared libraries, the same copy that
# cpp-httplib and libcurl load.
find_package(OpenSSL REQUIRED)

# Boost.Asio and Boost.Beast (headers only): the terminal's WebSocket client and kest-mock's
# terminal endpoint. Only src/terminal/session.cpp includes them in the tool.
find_package(Boost 1.81 REQUIRED)
target_include_directories(kest_deps SYSTEM INTERFACE ${Boost_INCLUDE_DIRS})
target_compile_definitions(kest_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)

