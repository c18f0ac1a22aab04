#include "api/envelope.h"

#include <optional>
#include <string>

#include "util/json_decode.h"
#include "util/utf8.h"

namespace kest {
namespace {

using nlohmann::json;

// Routes the parser's events: the envelope's own members to a builder, the data to the
// reader (or its builder), every other member nowhere. Counts the nesting and stops the
// parse past the limit.
class EnvelopeEvents : public JsonEvents {
 public:
  explicit EnvelopeEvents(DataReader* reader) : reader_(reader) {}

  bool null() override {
    return scalar([](JsonEvents& to) { return to.null(); });
  }
  bool boolean(bool value) override {
    return scalar([&](JsonEvents& to) { return to.boolean(value); });
  }
  bool number_integer(number_integer_t value) override {
    return scalar([&](JsonEvents& to) { return to.number_integer(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar([&](JsonEvents& to) { return to.number_unsigned(value); });
  }
  bool number_float(number_float_t value, const string_t& text) override {
    return scalar([&](JsonEvents& to) { return to.number_float(value, text); });
  }
  bool string(string_t& value) override {
    return scalar([&](JsonEvents& to) { return to.string(value); });
  }
  bool binary(binary_t& value) override {
    return scalar([&](JsonEvents& to) { return to.binary(value); });
  }

  bool start_object(std::size_t elements) override {
    if (!started_) {
      started_ = true;
      envelope_ = true;
      return deeper();
    }
    return open([&](JsonEvents& to) { return to.start_object(elements); });
  }
  bool end_object() override {
    if (envelope_ && depth_ == 1) {
      --depth_;
      return true;
    }
    return close([](JsonEvents& to) { return to.end_object(); });
  }
  bool start_array(std::size_t elements) override {
    return open([&](JsonEvents& to) { return to.start_array(elements); });
  }
  bool end_array() override {
    return close([](JsonEvents& to) { return to.end_array(); });
  }

  bool key(string_t& name) override {
    if (envelope_ && depth_ == 1) {
      member_ = memberOf(name);
      if (member_ == Member::Data) beginData();
      return true;
    }
    JsonEvents* to = sink();
    return to == nullptr || to->key(name);
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    failure_ = decode::parserMessage(error);
    return false;
  }

  // The parse has ended well: the data of a body that is no envelope is the whole body.
  void finish() {
    if (!envelope_ && reader_ == nullptr) response_.data = data_.take();
  }

  // Why the body is no JSON, once the parse stopped early.
  std::optional<std::string> failure() const { return failure_; }
  bool isEnvelope() const { return envelope_; }
  APIResponse& response() { return response_; }

 private:
  enum class Member { Other, Data, Status, Message, Meta, Errors };

  static Member memberOf(std::string_view name) {
    if (name == "data") return Member::Data;
    if (name == "status") return Member::Status;
    if (name == "message") return Member::Message;
    if (name == "meta") return Member::Meta;
    if (name == "errors") return Member::Errors;
    return Member::Other;
  }

  // Where the events of the value being read go; nullptr for a member nobody reads.
  JsonEvents* sink() {
    switch (member_) {
      case Member::Data:
        return reader_ != nullptr ? static_cast<JsonEvents*>(reader_) : &data_;
      case Member::Other:
        return nullptr;
      default:
        return &value_;
    }
  }

  // The first event of a body that is no object: the whole body is the data.
  void beginBody() {
    started_ = true;
    member_ = Member::Data;
    beginData();
  }

  void beginData() {
    if (reader_ != nullptr) reader_->restart();
  }

  bool deeper() {
    if (++depth_ > decode::kMaxNesting) {
      failure_ = decode::nestedTooDeepMessage();
      return false;
    }
    return true;
  }

  template <class Event>
  bool scalar(Event&& event) {
    if (!started_) beginBody();
    JsonEvents* to = sink();
    if (to != nullptr && !event(*to)) return false;
    if (envelope_ && depth_ == 1) endMember();
    return true;
  }

  template <class Event>
  bool open(Event&& event) {
    if (!started_) beginBody();
    if (!deeper()) return false;
    JsonEvents* to = sink();
    return to == nullptr || event(*to);
  }

  template <class Event>
  bool close(Event&& event) {
    --depth_;
    JsonEvents* to = sink();
    if (to != nullptr && !event(*to)) return false;
    if (envelope_ && depth_ == 1) endMember();
    return true;
  }

  // A member's value is complete. A repeated member keeps its last value, as a parsed object
  // does; a member of the wrong type reads as missing.
  void endMember() {
    switch (member_) {
      case Member::Data:
        if (reader_ == nullptr) response_.data = data_.take();
        break;
      case Member::Status:
        response_.status = textOf(value_.take());
        break;
      case Member::Message:
        response_.message = textOf(value_.take());
        break;
      case Member::Meta:
        response_.meta = metaOf(value_.take());
        break;
      case Member::Errors: {
        json errors = value_.take();
        response_.errors = errors.is_null() ? std::nullopt : std::optional<std::string>(decode::dump(errors));
        break;
      }
      case Member::Other:
        break;
    }
    member_ = Member::Other;
  }

  static std::string textOf(const json& value) {
    return value.is_string() ? value.get_ref<const std::string&>() : std::string();
  }

  static std::optional<PaginationMeta> metaOf(const json& meta) {
    if (!meta.is_object()) return std::nullopt;
    PaginationMeta m;
    m.currentPage = decode::integer(meta, "current_page");
    m.from = decode::integer(meta, "from");
    m.lastPage = decode::integer(meta, "last_page");
    m.perPage = decode::integer(meta, "per_page");
    m.to = decode::integer(meta, "to");
    m.total = decode::integer(meta, "total");
    return m;
  }

  DataReader* reader_;
  bool started_ = false;
  bool envelope_ = false;  // the body is an object
  int depth_ = 0;          // containers open
  Member member_ = Member::Other;
  JsonBuilder value_;  // the envelope member being read
  JsonBuilder data_;   // the data, without a reader
  APIResponse response_;
  std::optional<std::string> failure_;
};

// One parse of `body`; nothing but the reason when it is no JSON.
ParsedBody parseOnce(std::string_view body, DataReader* reader, std::optional<std::string>& failure) {
  EnvelopeEvents events(reader);
  const bool parsed = json::sax_parse(body.begin(), body.end(), &events);
  failure = events.failure();
  ParsedBody result;
  if (!parsed) {
    // An empty body ends without an error event.
    if (!failure) failure = "unexpected end of input";
    return result;
  }
  events.finish();
  result.isEnvelope = events.isEnvelope();
  result.response = std::move(events.response());
  return result;
}

}  // namespace

ParsedBody readEnvelope(std::string_view body, DataReader* reader) {
  std::optional<std::string> failure;
  ParsedBody result = parseOnce(body, reader, failure);
  if (failure) {
    // The parser refuses bytes that are not UTF-8; one such byte in a log line or a name must
    // not make the whole reply unreadable. They read as U+FFFD, at the cost of a second parse
    // of such a body only.
    std::string repaired = sanitizeUtf8(body);
    if (repaired != body) result = parseOnce(repaired, reader, failure);
  }
  if (failure) {
    result = ParsedBody{};
    result.response.unreadable = std::move(failure);
  }
  return result;
}

}  // namespace kest
