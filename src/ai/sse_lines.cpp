/*
 * Cuts a byte stream into lines, holding an unfinished line in pending_ until a later feed()
 * brings its newline. A line that lies whole in one chunk goes to the sink without being copied.
 * Once the state leaves Continue it never returns, so finish(), called after the last feed(), then
 * yields nothing.
 */
#include "ai/sse_lines.h"

namespace kest {
namespace {

std::string_view dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

SseLineSplitter::Outcome SseLineSplitter::feed(std::string_view bytes, const LineSink& sink) {
  while (state_ == Outcome::Continue && !bytes.empty()) {
    std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos) {
      // A line with no end yet may grow to one byte short of the limit (its newline is the last byte).
      if (pending_.size() + bytes.size() >= kMaxLineBytes) {
        pending_.clear();
        state_ = Outcome::TooLong;
      } else {
        pending_.append(bytes);
      }
      break;
    }
    // The newline counts towards the limit: 65535 bytes before it pass, 65536 do not.
    if (pending_.size() + newline >= kMaxLineBytes) {
      pending_.clear();
      state_ = Outcome::TooLong;
      break;
    }
    bool keepGoing;
    if (pending_.empty()) {
      keepGoing = sink(dropCR(bytes.substr(0, newline)));
    } else {
      pending_.append(bytes.substr(0, newline));
      std::string line = std::move(pending_);
      pending_.clear();
      // The view is valid only during this call, so a sink has to copy what it keeps.
      keepGoing = sink(dropCR(line));
    }
    bytes.remove_prefix(newline + 1);
    if (!keepGoing) state_ = Outcome::Stopped;
  }
  return state_;
}

std::optional<std::string> SseLineSplitter::finish() {
  if (state_ != Outcome::Continue || pending_.empty()) return std::nullopt;
  std::string line = std::move(pending_);
  pending_.clear();
  if (line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace kest
