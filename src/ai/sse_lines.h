// Splits an event-stream body into lines as its bytes arrive, whatever the chunk boundaries.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kest {

class SseLineSplitter {
 public:
  // A line may hold at most this many bytes, its line end included.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  // Receives one line without its line end (a carriage return before the newline is dropped);
  // returns false to stop reading.
  using LineSink = std::function<bool(std::string_view line)>;

  enum class Outcome {
    Continue,  // every complete line was delivered; more bytes may follow
    Stopped,   // the sink asked to stop
    TooLong,   // a line outgrew the limit; nothing more is delivered
  };

  // Delivers every line the bytes complete. After Stopped or TooLong, further calls deliver
  // nothing and return the same outcome.
  Outcome feed(std::string_view bytes, const LineSink& sink);

  // The body has ended (or broke off): the last line when bytes without a newline remain,
  // its carriage return at the end dropped. Nothing after Stopped or TooLong.
  std::optional<std::string> finish();

 private:
  std::string pending_;
  Outcome state_ = Outcome::Continue;
};

}  // namespace kest
