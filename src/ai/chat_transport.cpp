// One exchange with the AI chat endpoint: the event stream printed as it arrives, the JSON
// answer, the quota reply and the non-streaming fallback.
#include "ai/chat_transport.h"

#include "ai/ai_http.h"
#include "ai/chat_request.h"
#include "ai/redact.h"
#include "ai/sse_lines.h"
#include "ai/stream_events.h"
#include "api/ai.h"
#include "config/config.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "core/settings.h"

namespace kest {
namespace {

std::string label(const Context& ctx) { return "  " + paint(ctx, Color::Magenta, "AI ›") + " "; }

// Only `text` is lowered, so `needle` must already be lower case: "Application/JSON;
// charset=utf-8" contains "application/json", but a needle with a capital would never match.
bool containsNoCase(std::string_view text, std::string_view needle) {
  return toLower(text).find(needle) != std::string::npos;
}

// The request body with every content passed through the redactor: the project's files and
// listing, the questions and the reports of what ran.
std::string redactedBody(const Context& ctx, const Config& config, const Conversation& messages,
                         const std::vector<ChatContext>& context, bool stream) {
  std::vector<ChatContext> safeContext = context;
  Conversation safeMessages = messages;
  redactRequest(ctx, config, safeContext, safeMessages);
  return chatRequestBody(safeMessages, safeContext, stream);
}

// Shared by both exchanges, which differ only in `accept` and in the `stream` flag already written
// into `body`.
AIHttpRequest chatRequest(std::string url, const Config& config, std::string body, std::string_view accept,
                          std::chrono::milliseconds limit) {
  AIHttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"},
                     {"Accept", std::string(accept)},
                     {"Authorization", "Bearer " + config.token}};
  request.body = std::move(body);
  request.timeout = limit;
  return request;
}

// Decides from the reply's head what kind of answer this is, and reads the event stream
// while it arrives.
class StreamReceiver : public HttpReceiver {
 public:
  // Unknown holds until onHead runs. Quota and Refused stop the reading at the head, so only Json
  // and Events go on to take a body.
  enum class Mode { Unknown, Quota, Refused, Json, Events };

  explicit StreamReceiver(Context& ctx) : ctx_(ctx), answer_(ctx.color) {}

  // The status is tested before the content type, so a JSON error page with status 500 counts as
  // Refused and not as an answer.
  bool onHead(const HttpHead& head) override {
    if (head.status == 402) {
      mode_ = Mode::Quota;
      return false;
    }
    if (head.status != 200) {
      mode_ = Mode::Refused;
      return false;
    }
    if (containsNoCase(head.contentType, "application/json")) {
      mode_ = Mode::Json;
      return true;
    }
    // Any other 200 reply is read as events, even one with no content type. The label goes out
    // before the first byte, so from here on the terminal line is open until finishEvents ends it.
    mode_ = Mode::Events;
    ctx_.print(label(ctx_));
    return true;
  }

  bool onBody(std::string_view bytes) override {
    if (mode_ == Mode::Json) {
      body_.append(bytes);
      return true;
    }
    auto outcome = splitter_.feed(bytes, [this](std::string_view line) {
      // Shown before done() is asked, so text carried by the finishing line is not lost. Returning
      // false stops the splitter, whose outcome is then no longer Continue, and onBody in turn
      // asks the transport to stop.
      show(answer_.onLine(line));
      return !answer_.done();
    });
    return outcome == SseLineSplitter::Outcome::Continue;
  }

  // Reading has stopped, for whatever reason: a last line without its newline still counts
  // (unless the end marker or an over-long line stopped the reading).
  std::string finishEvents() {
    // The leftover line has to reach the answer before answer_.finish() closes it, and text() is
    // taken last so that it includes that line. Call this once per stream, since each call prints
    // a line end.
    if (auto last = splitter_.finish()) show(answer_.onLine(*last));
    ctx_.print(answer_.finish() + "\n");
    return answer_.text();
  }

  Mode mode() const { return mode_; }
  const std::string& body() const { return body_; }

 private:
  void show(const std::string& text) {
    if (!text.empty()) ctx_.print(text);
  }

  Context& ctx_;
  Mode mode_ = Mode::Unknown;
  SseLineSplitter splitter_;
  StreamAnswer answer_;
  std::string body_;
};

// Keeps the whole body, whatever the status.
class BodyReceiver : public HttpReceiver {
 public:
  bool onHead(const HttpHead& head) override {
    // Kept because the status alone tells a refused token (401) from other failures; reading goes
    // on for error statuses since their body may hold the message to show.
    status_ = head.status;
    return true;
  }
  bool onBody(std::string_view bytes) override {
    body_.append(bytes);
    return true;
  }
  const std::string& body() const { return body_; }
  long status() const { return status_; }

 private:
  std::string body_;
  long status_ = 0;
};

// The non-streaming exchange, with how it went.
AIReply nonStreamExchange(Context& ctx, const Config& config, const Conversation& messages,
                          const std::vector<ChatContext>& context, std::chrono::milliseconds limit);

}  // namespace

std::string streamAIResponse(Context& ctx, const Config& config, const Conversation& messages,
                             const std::vector<ChatContext>& context) {
  return streamAIResponse(ctx, config, messages, context, kAIExchangeLimit);
}

std::string streamAIResponse(Context& ctx, const Config& config, const Conversation& messages,
                             const std::vector<ChatContext>& context, std::chrono::milliseconds limit) {
  return exchangeAI(ctx, config, messages, context, limit).text;
}

AIReply exchangeAI(Context& ctx, const Config& config, const Conversation& messages,
                   const std::vector<ChatContext>& context, std::chrono::milliseconds limit) {
  const AIReply failed{"", Outcome::Failed};
  auto url = aiChatURL(config.apiEndpoint);
  if (!url) {
    printChatFailure(ctx, "  Lỗi: " + url.error().message);
    return failed;
  }
  AIHttpRequest request = chatRequest(*url, config, redactedBody(ctx, config, messages, context, true),
                                      "text/event-stream", limit);
  StreamReceiver receiver(ctx);
  auto outcome = postStreaming(*transportOrDefault(ctx.http), request, receiver);
  if (!outcome && outcome.error().kind == ErrorKind::Interrupted) {
    // Stopped with Ctrl-C: what was shown of the answer is closed (colour reset, line ended)
    // and nothing of it is kept or run.
    if (receiver.mode() == StreamReceiver::Mode::Events) receiver.finishEvents();
    return failed;
  }
  if (!outcome) return {"", reportChatError(ctx, outcome.error(), "  Không kết nối được AI: ")};
  switch (receiver.mode()) {
    case StreamReceiver::Mode::Quota:
      printLine(ctx, Color::Yellow,
                "  ⚠ AI quota hết. Nạp thêm tại: " + std::string(settings::dashboardHost()) + "/api-keys");
      return failed;
    case StreamReceiver::Mode::Refused:
      return nonStreamExchange(ctx, config, messages, context, limit);
    case StreamReceiver::Mode::Json: {
      std::string content = jsonAnswerContent(receiver.body());
      if (!content.empty()) printFormattedAI(ctx, content);
      return {content};
    }
    case StreamReceiver::Mode::Events:
      return {receiver.finishEvents()};
    case StreamReceiver::Mode::Unknown:
      break;
  }
  return {};
}

std::string nonStreamAIResponse(Context& ctx, const Config& config, const Conversation& messages,
                                const std::vector<ChatContext>& context, std::chrono::milliseconds limit) {
  return nonStreamExchange(ctx, config, messages, context, limit).text;
}

namespace {

AIReply nonStreamExchange(Context& ctx, const Config& config, const Conversation& messages,
                          const std::vector<ChatContext>& context, std::chrono::milliseconds limit) {
  const AIReply failed{"", Outcome::Failed};
  auto url = aiChatURL(config.apiEndpoint);
  if (!url) {
    printChatFailure(ctx, "  Lỗi: " + url.error().message);
    return failed;
  }
  AIHttpRequest request = chatRequest(*url, config, redactedBody(ctx, config, messages, context, false),
                                      "application/json", limit);
  BodyReceiver receiver;
  auto outcome = postStreaming(*transportOrDefault(ctx.http), request, receiver);
  if (!outcome) return {"", reportChatError(ctx, outcome.error(), "  Lỗi: ")};
  FallbackAnswer answer = decodeFallbackAnswer(receiver.body());
  if (!answer.content.empty()) {
    printFormattedAI(ctx, answer.content);
    return {answer.content};
  }
  printChatFailure(
      ctx, answer.message.empty() ? std::string("  AI không phản hồi") : "  " + sanitizeText(answer.message));
  return {"", receiver.status() == 401 ? Outcome::NotLoggedIn : Outcome::Failed};
}

}  // namespace

// Walks the answer line by line, colours each by its opening characters and the code-block state,
// and prints the result in one call.
void printFormattedAI(Context& ctx, std::string_view answer) {
  // Cleaned before colouring, so that only the answer passes through the sanitizer and not the
  // colour codes added below. `text` is a view into `safe`, which must outlive the loop.
  const std::string safe = sanitizeText(answer);
  const std::string_view text = safe;
  std::string out = label(ctx);
  bool inCode = false;
  std::size_t start = 0;
  while (true) {
    // For "a\nb" the first pass finds end 1, takes "a" and moves start to 2; the second finds no
    // newline, takes "b" and is the last. An empty answer makes one pass with an empty line.
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    std::string line(text.substr(start, last ? std::string_view::npos : end - start));
    // Checked first so that a closing fence is not coloured as code. A fence left open keeps the
    // rest of the answer in code colours.
    if (line.starts_with("```")) {
      out += paint(ctx, Color::Grey, line);
      inCode = !inCode;
    } else if (inCode) {
      // Inside a block an indented "$ " line still counts as a command, while outside it must
      // start the line. Since code is handled before headings, a "# " shell comment in a block
      // stays yellow.
      out += paint(ctx, trimSpace(line).starts_with("$ ") ? Color::Green : Color::Yellow, line);
    } else if (line.starts_with("$ ")) {
      out += paint(ctx, Color::Green, line);
    } else if (line.starts_with("# ") || line.starts_with("## ")) {
      out += paint(ctx, Color::Bold, line);
    } else {
      out += line;
    }
    if (last) break;
    // Seven spaces match the label's visible width (two spaces, four characters, one space), so
    // later lines align with the first. The break above keeps this indent from following the last
    // line.
    out += "\n       ";
    start = end + 1;
  }
  out += "\n";
  ctx.print(out);
}

}  // namespace kest
