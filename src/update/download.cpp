/*
 * Streams the body of a GET into a sink through a receiver that can stop the exchange at the head
 * or at any piece. The receiver remembers why it stopped, and once the exchange returns, those
 * notes and the transport's result are merged into one outcome.
 */
#include "update/download.h"

#include "core/size_limit.h"

namespace kest {
namespace {

// Passes a 200 reply's body to the sink, up to the limit; any other reply ends at its head.
class SinkReceiver : public HttpReceiver {
 public:
  SinkReceiver(const BodySink& sink, std::uint64_t maxBytes) : sink_(sink), maxBytes_(maxBytes) {}

  bool onHead(const HttpHead& head) override {
    if (head.status != 200) return false;
    if (head.contentLength && *head.contentLength > maxBytes_) tooLarge_ = true;
    return !tooLarge_;
  }

  bool onBody(std::string_view bytes) override {
    // Subtraction cannot wrap because bytes_ never passes maxBytes_, whereas a sum could near the
    // default limit. With a limit of 10 and 8 bytes taken, a 3-byte piece is refused whole.
    if (bytes.size() > maxBytes_ - bytes_) {
      tooLarge_ = true;
      return false;
    }
    if (auto error = sink_(bytes)) {
      sinkError_ = std::move(error);
      return false;
    }
    // Counted only once the sink has accepted the piece, so a refused one is left out.
    bytes_ += bytes.size();
    return true;
  }

  std::uint64_t bytes() const { return bytes_; }
  bool tooLarge() const { return tooLarge_; }
  std::optional<std::string>& sinkError() { return sinkError_; }

 private:
  // A reference, so the sink must outlive the receiver.
  const BodySink& sink_;
  const std::uint64_t maxBytes_;
  std::uint64_t bytes_ = 0;
  bool tooLarge_ = false;
  std::optional<std::string> sinkError_;
};

}  // namespace

Result<DownloadOutcome> download(HttpTransport& transport, const std::string& url,
                                 std::chrono::milliseconds limit, const BodySink& sink,
                                 std::uint64_t maxBytes) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeout = limit;
  SinkReceiver receiver(sink, maxBytes);
  auto exchanged = transport.exchange(request, receiver);
  if (!exchanged) return exchanged.error();

  DownloadOutcome outcome;
  outcome.status = exchanged->head.status;
  outcome.bytes = receiver.bytes();
  outcome.tooLarge = receiver.tooLarge();
  // The receiver's own reason for stopping takes precedence over the transport's read error, which
  // counts only for a 200.
  if (outcome.tooLarge) {
    outcome.bodyError = "response body larger than " + sizeLimitText(maxBytes);
  } else if (receiver.sinkError()) {
    outcome.bodyError = std::move(receiver.sinkError());
  } else if (outcome.status == 200) {
    outcome.bodyError = exchanged->readError;
  }
  return outcome;
}

}  // namespace kest
