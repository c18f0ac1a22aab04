# Warnings on everywhere, through one interface target that every target of the project links.
# They are errors when KEST_WERROR is on: scripts/test, scripts/release and CI turn it on, a
# user's own build (plain cmake) leaves it off, so a newer compiler's new warning never stops it.
option(KEST_WERROR "Treat warnings as errors" OFF)
add_library(kest_warnings INTERFACE)
target_compile_options(
  kest_warnings
  INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
            $<$<BOOL:${KEST_WERROR}>:-Werror>
            # GCC 12 reports a false -Wrestrict inside libstdc++'s operator+ when a literal is
            # added to a std::string rvalue under -O3 (GCC bug 105329, fixed in GCC 13).
            $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
