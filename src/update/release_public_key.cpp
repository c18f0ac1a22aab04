// releasePublicKey() of one executable. Kept out of kestcore and compiled once per trusted key
// (cmake/release_key.cmake): the tool and the tests link the same kestcore and differ only in
// which generated trusted_release_key.h this file sees.
#include "trusted_release_key.h"
#include "update/minisign.h"

namespace kest {

std::string_view releasePublicKey() { return KEST_TRUSTED_RELEASE_KEY; }

}  // namespace kest
