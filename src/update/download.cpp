/*
 * Runs one GET and streams the body of a 200 reply into the caller's sink. The receiver sees the
 * head first and then each piece, and answers false to stop the exchange; download afterwards
 * combines the transport's result with the receiver's count and stored error.
 */
#include "update/download.h"

namespace kest {
namespace {

// Passes a 200 reply's body to the sink; any other reply ends at its head.
class SinkReceiver : public HttpReceiver {
 public:
  explicit SinkReceiver(const BodySink& sink) : sink_(sink) {}

  bool onHead(const HttpHead& head) override { return head.status == 200; }

  bool onBody(std::string_view bytes) override {
    if (auto error = sink_(bytes)) {
      sinkError_ = std::move(error);
      return false;
    }
    // A refused piece has already returned: a sink that takes 100 bytes and refuses the next 50
    // leaves 100.
    bytes_ += bytes.size();
    return true;
  }

  std::uint64_t bytes() const { return bytes_; }
  std::optional<std::string>& sinkError() { return sinkError_; }

 private:
  const BodySink& sink_;
  std::uint64_t bytes_ = 0;
  std::optional<std::string> sinkError_;
};

}  // namespace

Result<DownloadOutcome> download(HttpTransport& transport, const std::string& url,
                                 std::chrono::milliseconds limit, const BodySink& sink) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeout = limit;
  SinkReceiver receiver(sink);
  auto exchanged = transport.exchange(request, receiver);
  if (!exchanged) return exchanged.error();

  DownloadOutcome outcome;
  outcome.status = exchanged->head.status;
  outcome.bytes = receiver.bytes();
  // The sink's own error comes first, so a read error left by the stopped exchange cannot hide it.
  if (receiver.sinkError()) {
    outcome.bodyError = std::move(receiver.sinkError());
  } else if (outcome.status == 200) {
    outcome.bodyError = exchanged->readError;
  }
  return outcome;
}

}  // namespace kest
