# kest_check_release_key(<value> <what>): stops the configuration unless <value> is a minisign
# public key in its one-line form: the base64 of "Ed", an 8-byte key id and a 32-byte Ed25519
# key. 42 bytes encode to 56 letters without padding, and "Ed" followed by any byte encodes to
# "RW" and one of Q, R, S, T, so the pattern checks the length and the algorithm exactly.
# Also runs as a script (cmake -DKEY=... -P release_key_check.cmake), which the tests use.
function(kest_check_release_key value what)
  if(NOT value MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
    message(FATAL_ERROR "${what} is not a minisign public key (the base64 line starting with RW): '${value}'")
  endif()
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 56)
    message(FATAL_ERROR "${what} is not a minisign public key: ${length} letters, a key has 56")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kest_check_release_key("${KEY}" "KEY")
endif()
