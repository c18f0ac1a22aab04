#include "api/host_lookup.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kest {
namespace {

AddressList owned(addrinfo* list) {
  return AddressList(list, [](addrinfo* a) { ::freeaddrinfo(a); });
}

// What the helper thread and the waiting caller share; whoever finishes last frees it.
struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int rc = 0;
  AddressList found;
};

}  // namespace

Result<AddressList> lookUpHost(const std::string& host, const std::string& service, const addrinfo& hints,
                               std::chrono::milliseconds limit, Resolver resolver) {
  if (!resolver) resolver = ::getaddrinfo;
  const Error unresolved{"Could not resolve host: " + host};

  // A numeric host needs no lookup at all.
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found) == 0 && found != nullptr)
    return owned(found);

  if (limit.count() <= 0) {
    found = nullptr;
    if (resolver(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return unresolved;
    return owned(found);
  }

  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, host, service, hints, resolver] {
      addrinfo* list = nullptr;
      int rc = resolver(host.c_str(), service.c_str(), &hints, &list);
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->rc = rc;
      if (list != nullptr) pending->found = owned(list);
      pending->finished = true;
      pending->done.notify_one();
    }).detach();
  } catch (const std::exception&) {
    // No thread to spare: look up here, without the limit.
    found = nullptr;
    if (resolver(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return unresolved;
    return owned(found);
  }

  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(pending->mutex);
  if (!pending->done.wait_for(lock, limit, [&] { return pending->finished; })) {
    // The thread finishes on its own and frees what it finds.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return Error{"Resolving timed out after " + std::to_string(waited.count()) + " milliseconds"};
  }
  if (pending->rc != 0 || !pending->found) return unresolved;
  return pending->found;
}

}  // namespace kest
