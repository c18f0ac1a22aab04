// Where an address points, as far as credentials care: its origin (scheme, host and port) and
// whether its host is this machine. The transport decides from these which redirects it follows
// and where the API token may go in clear.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 without brackets
  int port = 0;        // the scheme's own when the address names none
  bool operator==(const Origin&) const = default;
};

// The port an http, https, ws or wss address has when it names none; 0 for other schemes.
int defaultPortOf(std::string_view scheme);

// The origin of an absolute http, https, ws or wss address; nothing for anything else.
std::optional<Origin> originOf(std::string_view url);

// "localhost", an IPv4 address in 127.0.0.0/8 written as four numbers, or ::1. Any other
// spelling (a name that resolves there) is not taken for loopback. originOf gives the host as
// libcurl reads it, which writes "127.1" and "0x7f000001" as 127.0.0.1.
bool isLoopbackHost(std::string_view host);

// The address without its query and fragment, for an error message (a query may hold a secret).
std::string withoutQuery(std::string_view url);

// The refusal of a request that carries the API token over plain http to a host that is not
// this machine; success for every other address.
Status checkTokenDestination(std::string_view url);

// The same for a request that carries the user's password (login by e-mail).
Status checkPasswordDestination(std::string_view url);

}  // namespace kest
