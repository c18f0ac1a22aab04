/*
 * Turns the bytes of one HTTP response into a head and a body through a state machine that keeps
 * its place between calls. feed() gathers bytes in pending_ until a head is whole, parseHead()
 * reads it, startBody() picks the framing from its headers, and feedBody() then consumes the rest
 * by state. pending_ serves the head first and later the cut lines of a chunked body, so it has to
 * be empty when the head is done. finish() decides whether a closed connection ends the reply
 * properly or cuts it short.
 */
#include "api/http1_response.h"

#include <algorithm>

#include "core/ascii.h"

namespace kest {
namespace {

constexpr size_t kMaxChunkLine = 4096;
constexpr uint64_t kMaxBodyBytes = uint64_t{1} << 30;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A header name is a token: visible ASCII without separators.
bool isToken(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f ||
        std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// A decimal length without sign or blanks, at most 19 digits (no overflow).
std::optional<uint64_t> parseLength(std::string_view text) {
  // The largest 19-digit number is just under 10^19, while 64 bits reach about 1.8 * 10^19, so the
  // sum below cannot wrap.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::string> Http1Head::header(std::string_view name) const {
  // Repeated headers stay separate entries in arrival order, so the first one wins here;
  // startBody() walks the list itself because it needs them all.
  for (const auto& [key, value] : headers) {
    if (equalsNoCase(key, name)) return value;
  }
  return std::nullopt;
}

// Failure is final: the state and the error stay, and later calls of feed() and finish() return
// that same error.
Status Http1ResponseParser::fail(std::string message) {
  state_ = State::Failed;
  error_ = Error{std::move(message)};
  pending_.clear();
  return error_;
}

Status Http1ResponseParser::feed(std::string_view bytes) {
  if (state_ == State::Failed) return error_;
  std::string carry;  // what followed an interim head, fed again as the start of the next
  while (state_ == State::Head) {
    if (bytes.empty()) return Status::success();
    anyByte_ = true;
    // Bytes before this point were searched by earlier calls, so a head that arrives in small
    // pieces is not scanned from its start each time.
    size_t scan = pending_.size();
    pending_.append(bytes);
    // The head ends at the first empty line (CRLF or a bare LF). Empty lines before the status
    // line are skipped.
    size_t end = std::string::npos;
    while (end == std::string::npos) {
      size_t nl = pending_.find('\n', std::max(scan, lineStart_));
      if (nl == std::string::npos) break;
      std::string_view line(pending_.data() + lineStart_, nl - lineStart_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) {
        if (lineStart_ == 0) {
          // The erased line shifts the remaining bytes to the front, so the search has to restart
          // at 0.
          pending_.erase(0, nl + 1);
          scan = 0;
          continue;
        }
        end = nl + 1;
      } else {
        lineStart_ = nl + 1;
      }
    }
    if (end == std::string::npos) {
      // Checked while the head is still open as well, otherwise a peer that sends no empty line
      // could make pending_ grow without end.
      if (pending_.size() > kMaxHeadBytes) {
        return fail("response headers larger than " + std::to_string(kMaxHeadBytes) + " bytes");
      }
      return Status::success();
    }
    if (end > kMaxHeadBytes)
      return fail("response headers larger than " + std::to_string(kMaxHeadBytes) + " bytes");
    // The bytes after the head are copied out before pending_ is cut and moved. They may be body
    // bytes or, after an interim head, the start of the next head.
    std::string rest = pending_.substr(end);
    pending_.resize(end);
    std::string text = std::move(pending_);
    pending_.clear();
    lineStart_ = 0;
    if (Status parsed = parseHead(text); !parsed) return parsed;
    // bytes may still view the old carry, but what was left of it is already in rest, so
    // overwriting it here loses nothing. carry lives outside the loop because bytes views it until
    // feedBody() returns.
    carry = std::move(rest);
    bytes = carry;
  }
  size_t at = 0;
  return feedBody(bytes, at);
}

// Reads a whole head, line by line, into a local Http1Head, so head_ changes only when a final
// head has parsed without error.
Status Http1ResponseParser::parseHead(std::string_view text) {
  Http1Head head;
  bool first = true;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line.find('\0') != std::string_view::npos) return fail("NUL byte in response headers");
    if (first) {
      first = false;
      if (line.substr(0, 5) != "HTTP/") return fail("malformed status line in response");
      std::string_view version = line.substr(5, 3);
      if (version == "1.1") {
        head.version = 11;
      } else if (version == "1.0") {
        head.version = 10;
      } else {
        return fail("unsupported HTTP version in response");
      }
      // In "HTTP/1.1 200 OK" the version ends at 8 and rest is " 200 OK": a blank, three digits
      // with the first not 0, then a blank or the end. The reason phrase is not kept.
      std::string_view rest = line.substr(8);
      if (rest.size() < 4 || rest[0] != ' ' || !isDigit(rest[1]) || !isDigit(rest[2]) || !isDigit(rest[3]) ||
          rest[1] == '0' || (rest.size() > 4 && rest[4] != ' ')) {
        return fail("malformed status line in response");
      }
      head.status = (rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0');
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line continues the previous header's value.
      if (head.headers.empty()) return fail("malformed header line in response");
      std::string_view more = trim(line);
      // "X-Note: one" followed by "  two" gives the value "one two"; a fold of blanks alone adds
      // nothing.
      if (!more.empty()) head.headers.back().second += " " + std::string(more);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
      return fail("malformed header line in response");
    }
    head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  // state_ is still Head here, so the loop in feed() goes on to the next head and the interim
  // headers are dropped with the local.
  if (head.status < 200) return Status::success();  // interim: the real head follows
  head_ = std::move(head);
  // head_ has to be in place first, since startBody() reads the status and the headers from it.
  Status started = startBody();
  headDone_ = started.ok();
  return started;
}

Status Http1ResponseParser::startBody() {
  // Decided before any length is read: a HEAD reply may carry the Content-Length of a body that is
  // not sent, and waiting for it would hang the exchange.
  if (headRequest_ || head_.status == 204 || head_.status == 304) {
    state_ = State::Done;
    return Status::success();
  }
  std::string_view lastCoding;
  bool hasTransferEncoding = false;
  std::optional<uint64_t> length;
  for (const auto& [name, value] : head_.headers) {
    if (equalsNoCase(name, "Transfer-Encoding")) {
      hasTransferEncoding = true;
      std::string_view codings = value;
      size_t comma = codings.rfind(',');
      std::string_view last = trim(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
      // The last coding named across all such headers counts: "gzip, chunked" gives "chunked". An
      // empty last element leaves the earlier one in force.
      if (!last.empty()) lastCoding = last;
    } else if (equalsNoCase(name, "Content-Length")) {
      std::string_view values = value;
      // One header may list several lengths, and the header may repeat. "5, 5" reads as 5, while
      // "5, 6" fails because the end of the body would be ambiguous.
      while (true) {
        size_t comma = values.find(',');
        auto parsed = parseLength(trim(values.substr(0, comma)));
        if (!parsed) return fail("invalid Content-Length in response");
        if (length && *length != *parsed) return fail("conflicting Content-Length in response");
        length = parsed;
        if (comma == std::string_view::npos) break;
        values = values.substr(comma + 1);
      }
    }
  }
  // Transfer-Encoding overrides a Content-Length, which then is not announced either; a malformed
  // length has already failed above.
  if (hasTransferEncoding) {
    // Any coding but a final "chunked" leaves the end of the body to the end of the connection.
    state_ = equalsNoCase(lastCoding, "chunked") ? State::ChunkSize : State::UntilClose;
    return Status::success();
  }
  if (length) {
    if (*length > kMaxBodyBytes) return fail("response body larger than 1 GiB");
    announced_ = length;
    remaining_ = *length;
    // A length of 0 has to finish here, because feedBody() does nothing without further bytes and
    // complete() would stay false.
    state_ = remaining_ == 0 ? State::Done : State::Length;
    return Status::success();
  }
  state_ = State::UntilClose;
  return Status::success();
}

// Joins a line cut across calls: "1" is kept in pending_, and a later "a\r\n" completes it to
// "1a". The limit is tested on partial lines too, which bounds pending_; callers must look at
// tooLong before they use the result.
std::optional<std::string> Http1ResponseParser::takeLine(std::string_view bytes, size_t& at, size_t limit,
                                                         bool& tooLong) {
  tooLong = false;
  size_t nl = bytes.find('\n', at);
  if (nl == std::string_view::npos) {
    pending_.append(bytes.substr(at));
    at = bytes.size();
    // A CR at the end may be the line break's; it does not count (as it would not whole).
    size_t length = pending_.size() - (!pending_.empty() && pending_.back() == '\r' ? 1 : 0);
    tooLong = length > limit;
    return std::nullopt;
  }
  std::string line = std::move(pending_);
  pending_.clear();
  line.append(bytes.substr(at, nl - at));
  at = nl + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  tooLong = line.size() > limit;
  return line;
}

// Each pass takes bytes or changes the state, so the loop ends with the input. The Length and
// ChunkData states share their copying and differ only in what follows.
Status Http1ResponseParser::feedBody(std::string_view bytes, size_t& at) {
  static const std::string kBadChunk = "Illegal or missing hexadecimal sequence in chunked-encoding";
  while (at < bytes.size()) {
    switch (state_) {
      case State::Length:
      case State::ChunkData: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, bytes.size() - at));
        body_.append(bytes.substr(at, take));
        at += take;
        remaining_ -= take;
        if (remaining_ == 0) state_ = state_ == State::Length ? State::Done : State::ChunkDataEnd;
        break;
      }
      case State::UntilClose:
        if (body_.size() + (bytes.size() - at) > kMaxBodyBytes)
          return fail("response body larger than 1 GiB");
        body_.append(bytes.substr(at));
        at = bytes.size();
        break;
      case State::ChunkSize: {
        bool tooLong = false;
        auto line = takeLine(bytes, at, kMaxChunkLine, tooLong);
        if (tooLong) return fail(kBadChunk);
        if (!line) break;
        size_t i = 0;
        uint64_t size = 0;
        while (i < line->size() && hexValue((*line)[i]) >= 0) {
          // At most 15 hex digits are accepted, leading zeros included, so size stays below 2^60
          // and adding it to the body's size cannot overflow.
          if (i == 15) return fail(kBadChunk);  // beyond any body this client would keep
          size = size * 16 + static_cast<uint64_t>(hexValue((*line)[i]));
          ++i;
        }
        // "1a;name=x" gives the size 26 and leaves ";name=x", which is dropped; anything else
        // after the digits is refused.
        std::string_view after = trim(std::string_view(*line).substr(i));
        if (i == 0 || (!after.empty() && after.front() != ';')) return fail(kBadChunk);
        if (size == 0) {
          state_ = State::Trailers;
          trailerBytes_ = 0;
        } else {
          // The announced size is checked before any of the chunk's data is stored, so ChunkData
          // needs no check of its own.
          if (body_.size() + size > kMaxBodyBytes) return fail("response body larger than 1 GiB");
          remaining_ = size;
          state_ = State::ChunkData;
        }
        break;
      }
      case State::ChunkDataEnd: {
        bool tooLong = false;
        // Only a line break may follow the data. A limit of 1 is enough to fail early when no line
        // break comes.
        auto line = takeLine(bytes, at, 1, tooLong);
        if (tooLong || (line && !line->empty())) return fail("malformed chunk in chunked-encoding");
        if (line) state_ = State::ChunkSize;
        break;
      }
      case State::Trailers: {
        bool tooLong = false;
        auto line = takeLine(bytes, at, kMaxHeadBytes, tooLong);
        // The 2 stands for the line break, so a long run of short trailers also reaches the limit,
        // not just one long line.
        if (line) trailerBytes_ += line->size() + 2;
        if (tooLong || trailerBytes_ > kMaxHeadBytes) {
          return fail("response trailers larger than " + std::to_string(kMaxHeadBytes) + " bytes");
        }
        if (line && line->empty()) state_ = State::Done;
        break;
      }
      case State::Done:
        return Status::success();  // anything after the response is ignored
      case State::Head:
      case State::Failed:
        return error_;
    }
  }
  return Status::success();
}

// Only a body read until close may end this way. With a Content-Length of 10 and 4 bytes received,
// the error names 6 bytes remaining.
Status Http1ResponseParser::finish() {
  switch (state_) {
    case State::Failed:
      return error_;
    case State::Done:
      return Status::success();
    case State::UntilClose:
      state_ = State::Done;
      return Status::success();
    case State::Head:
      return fail(anyByte_ ? "connection closed before the end of the response headers"
                           : "Empty reply from server");
    case State::Length:
      return fail("transfer closed with " + std::to_string(remaining_) + " bytes remaining to read");
    default:
      return fail("transfer closed with outstanding read data remaining");
  }
}

}  // namespace kest
