// Downloads of release files over the process's transport (no API token, no JSON): the body
// streams into a sink as it arrives instead of being held in memory.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "core/result.h"

namespace kest {

// The time limit of one download exchange, reading of the body included.
inline constexpr std::chrono::milliseconds kDownloadTimeLimit{300000};

struct DownloadOutcome {
  long status = 0;          // the final response's status
  std::uint64_t bytes = 0;  // body bytes the sink accepted
  // Set when the final response's head arrived but its body could not be read to the end
  // (time limit, lost connection), the sink refused a piece or the body was too large.
  std::optional<std::string> bodyError;
  // The body was larger than the download's limit (announced, or as it arrived).
  bool tooLarge = false;
};

// Takes the next piece of a 200 reply's body; returns an error text to stop the download.
using BodySink = std::function<std::optional<std::string>(std::string_view piece)>;

// GET `url` through `transport` (redirects, proxies and certificates as every request of the
// tool). Only a 200 reply's body reaches the sink; another status is returned without reading
// its body. A body announced larger than `maxBytes` is not read; one that grows past it stops
// as the bytes arrive, its last piece not handed over ("response body larger than …"). An
// error when no final response arrived (no connection, time limit before the head, libcurl
// missing).
Result<DownloadOutcome> download(HttpTransport& transport, const std::string& url,
                                 std::chrono::milliseconds limit, const BodySink& sink,
                                 std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace kest
