#include "core/http_transport.h"

#include <new>

#include "core/size_limit.h"

namespace kest {
namespace {

// Keeps a whole reply, up to a limit.
class WholeReply : public HttpReceiver {
 public:
  WholeReply(bool headOnly, std::uint64_t limit) : headOnly_(headOnly), limit_(limit) {}

  bool onHead(const HttpHead& head) override {
    contentType_ = head.contentType;
    wwwAuthenticate_ = head.wwwAuthenticate;
    // A HEAD reply announces the size of a body it does not send.
    if (!headOnly_ && head.contentLength && *head.contentLength > limit_) {
      announcedTooLarge_ = true;
      return false;
    }
    // Room for the announced body at once: growing a large body step by step copies it each
    // time, and the old and new buffers together peak at half as much again.
    if (!headOnly_ && head.contentLength) {
      try {
        body_.reserve(static_cast<std::size_t>(*head.contentLength));
      } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        return false;
      }
    }
    return true;
  }
  bool onBody(std::string_view bytes) override {
    if (bytes.size() > limit_ - body_.size()) {
      tooLarge_ = true;
      return false;
    }
    try {
      body_.append(bytes);
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      return false;
    }
    return true;
  }

  Result<HttpReply> reply(const HttpOutcome& outcome) {
    const std::string kTooLarge = "response body larger than " + sizeLimitText(limit_);
    HttpReply reply;
    reply.status = outcome.head.status;
    reply.contentType = std::move(contentType_);
    reply.wwwAuthenticate = std::move(wwwAuthenticate_);
    reply.body = std::move(body_);
    // Refused on its head, before any of the body was read.
    if (announcedTooLarge_) return Error{kTooLarge};
    if (tooLarge_) {
      reply.readError = kTooLarge;
    } else if (outOfMemory_) {
      reply.readError = "out of memory";
    } else {
      reply.readError = outcome.readError;
    }
    return reply;
  }

 private:
  bool headOnly_;
  std::uint64_t limit_;
  std::string contentType_;
  std::string wwwAuthenticate_;
  std::string body_;
  bool announcedTooLarge_ = false;
  bool tooLarge_ = false;
  bool outOfMemory_ = false;
};

}  // namespace

Result<HttpReply> HttpTransport::perform(const HttpRequest& request) {
  WholeReply receiver(request.method == "HEAD", request.maxReplyBytes);
  auto outcome = exchange(request, receiver);
  if (!outcome) return outcome.error();
  return receiver.reply(*outcome);
}

Result<HttpOutcome> deliverReply(const Result<HttpReply>& reply, HttpReceiver& receiver) {
  if (!reply) return reply.error();
  HttpOutcome outcome;
  outcome.head.status = reply->status;
  outcome.head.contentType = reply->contentType;
  outcome.head.wwwAuthenticate = reply->wwwAuthenticate;
  outcome.head.contentLength = reply->body.size();
  if (!receiver.onHead(outcome.head)) {
    outcome.stopped = true;
    return outcome;
  }
  if (!reply->body.empty() && !receiver.onBody(reply->body)) {
    outcome.stopped = true;
    return outcome;
  }
  outcome.readError = reply->readError;
  return outcome;
}

}  // namespace kest
