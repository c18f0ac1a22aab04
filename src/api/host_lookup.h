// Name lookup with a time limit. getaddrinfo itself has none: a resolver that does not answer
// would hold a request past its deadline, so names are looked up on a helper thread that the
// caller stops waiting for when the time is up.
#pragma once
#include <netdb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"

namespace kest {

// The addresses found; freed with freeaddrinfo when the last owner lets go.
using AddressList = std::shared_ptr<addrinfo>;

// The lookup itself, replaceable in tests; same contract as getaddrinfo.
using Resolver =
    std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>;

// Looks up `host` (numeric addresses without any lookup). `limit` of 0 means no limit. Errors
// read "Could not resolve host: <host>" or "Resolving timed out after <n> milliseconds".
Result<AddressList> lookUpHost(const std::string& host, const std::string& service, const addrinfo& hints,
                               std::chrono::milliseconds limit, Resolver resolver = nullptr);

}  // namespace kest
