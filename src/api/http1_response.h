// An HTTP/1.x response read from a byte stream, fed in whatever pieces the socket gives.
//
//   Http1ResponseParser parser(/*headRequest=*/false);
//   while (!parser.complete()) {
//     ... n = recv(...) ...
//     Status fed = n > 0 ? parser.feed({buffer, n}) : parser.finish();
//     if (!fed) ... one-line error ...
//   }
//
// Interim (1xx) heads are skipped. The body is framed by Content-Length, by chunked transfer
// coding (extensions and trailers allowed and dropped) or by the end of the connection; a reply
// to HEAD and 204/304 replies have none. The head is limited to kMaxHeadBytes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kest {

struct Http1Head {
  int version = 11;  // 10 or 11
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as received, values trimmed

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

class Http1ResponseParser {
 public:
  static constexpr size_t kMaxHeadBytes = 64 * 1024;

  explicit Http1ResponseParser(bool headRequest = false) : headRequest_(headRequest) {}

  // Takes the next bytes of the stream. After an error the parser takes nothing more.
  Status feed(std::string_view bytes);
  // The peer closed the connection: completes a body read until close, fails anything cut.
  Status finish();

  // The head of the final (non-1xx) response has been read.
  bool headDone() const { return headDone_; }
  // The whole response has been read; later bytes are ignored.
  bool complete() const { return state_ == State::Done; }
  const Http1Head& head() const { return head_; }
  const std::string& body() const { return body_; }
  std::string takeBody() { return std::move(body_); }
  // The body length the head announced (Content-Length), if it did.
  std::optional<uint64_t> announcedLength() const { return announced_; }
  // No byte at all has arrived.
  bool nothingReceived() const { return !anyByte_; }

 private:
  enum class State { Head, Length, UntilClose, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };

  Status fail(std::string message);
  Status parseHead(std::string_view text);
  Status startBody();
  // Consumes what it can of bytes from `at` on, moving `at`.
  Status feedBody(std::string_view bytes, size_t& at);
  // A line from pending_+bytes ending in LF, without the line break; nothing when incomplete.
  std::optional<std::string> takeLine(std::string_view bytes, size_t& at, size_t limit, bool& tooLong);

  bool headRequest_;
  bool anyByte_ = false;
  bool headDone_ = false;
  State state_ = State::Head;
  Error error_;
  std::string pending_;   // head bytes so far, or a partial chunk-size/trailer line
  size_t lineStart_ = 0;  // where the head's unfinished line starts in pending_
  size_t trailerBytes_ = 0;
  Http1Head head_;
  std::optional<uint64_t> announced_;
  uint64_t remaining_ = 0;  // of the Content-Length body or of the current chunk
  std::string body_;
};

}  // namespace kest
