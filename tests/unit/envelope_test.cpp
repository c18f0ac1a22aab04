// The reply envelope read in one parse, and app lists decoded from its events as they arrive.
#include "api/envelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace kest {
namespace {

using nlohmann::json;

// Gives depth opening brackets and then as many closing ones: nested(2) is [[]]. An object wrapped
// around the result adds one more level, which matters for tests that sit right at the depth
// limit.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(EnvelopeTest, MembersAreReadAsAParsedObjectHasThem) {
  struct Case {
    std::string body;
    bool isEnvelope;
    std::string status;
    std::string message;
    json data;
    // Empty when the reply has no usable meta object. In the third case meta is the text "none",
    // and that counts as no meta rather than as an error.
    std::optional<long long> lastPage;
    // The errors member as JSON text, not as a parsed value, so {"x":[1]} is compared character
    // for character. A null errors member reads as missing.
    std::optional<std::string> errors;
  };
  const std::vector<Case> cases = {
      {R"({"status":"ok","message":"m","data":{"a":[1,{"b":null}]},"meta":{"last_page":3},"errors":{"x":[1]}})",
       true, "ok", "m", json::parse(R"({"a":[1,{"b":null}]})"), 3, R"({"x":[1]})"},
      // Of a repeated member the last counts, a mistyped one reads as missing.
      {R"({"status":"error","status":5,"data":1,"data":[2],"message":"a","message":"b"})", true, "", "b",
       json::array({2}), std::nullopt, std::nullopt},
      {R"({"status":1,"message":null,"meta":"none","errors":null})", true, "", "", nullptr, std::nullopt,
       std::nullopt},
      // Members of that name deeper down are not the envelope's.
      {R"({"x":{"data":1,"status":"no","meta":{"last_page":9}},"y":[{"message":"no"}]})", true, "", "",
       nullptr, std::nullopt, std::nullopt},
      // JSON that is no object: the whole body is the data.
      {R"([1,{"data":2}])", false, "", "", json::parse(R"([1,{"data":2}])"), std::nullopt, std::nullopt},
      {R"("text")", false, "", "", "text", std::nullopt, std::nullopt},
      {"  7  ", false, "", "", 7, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // No reader is passed here, so the data value ends up in the response itself and can be
    // compared below.
    ParsedBody parsed = readEnvelope(c.body);
    EXPECT_EQ(parsed.isEnvelope, c.isEnvelope);
    const APIResponse& r = parsed.response;
    EXPECT_FALSE(r.unreadable.has_value()) << r.unreadable.value_or("");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.data, c.data);
    // Folds the optional meta and its page into one optional, so a missing meta and a wrong page
    // number both fail in this single comparison.
    EXPECT_EQ(r.meta ? std::optional<long long>(r.meta->lastPage) : std::nullopt, c.lastPage);
    EXPECT_EQ(r.errors, c.errors);
  }
}

TEST(EnvelopeTest, ABodyThatIsNoJsonKeepsNothingButWhy) {
  // Each reason is only a part of the full message, which is why it is searched for below. The
  // second body breaks off after status and message were complete, the third has a second value
  // after a finished one, and the last is 514 levels deep: 513 arrays inside the envelope object.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "syntax error while parsing value - unexpected end of input"},
      {R"({"status":"ok","message":"m","data":[1,2)", "syntax error"},
      {R"({"a":1} {"b":2})", "syntax error"},
      {R"({"data":)" + nested(513) + "}", "nested more than 512 levels deep"},
  };
  for (const auto& [body, why] : cases) {
    // The deeply nested body is over a thousand characters long, so the trace shows just its
    // start.
    SCOPED_TRACE(body.substr(0, 60));
    ParsedBody parsed = readEnvelope(body);
    EXPECT_FALSE(parsed.isEnvelope);
    ASSERT_TRUE(parsed.response.unreadable.has_value());
    EXPECT_NE(parsed.response.unreadable->find(why), std::string::npos) << *parsed.response.unreadable;
    // Nothing read before the fault is kept as if the reply had said it.
    EXPECT_EQ(parsed.response.status, "");
    EXPECT_EQ(parsed.response.message, "");
    EXPECT_TRUE(parsed.response.data.is_null());
  }
  // At the limit exactly, the body is read.
  ParsedBody deepest = readEnvelope(R"({"data":)" + nested(511) + "}");
  // The 511 arrays and the envelope object around them make exactly 512 levels, the deepest that
  // is still accepted.
  EXPECT_FALSE(deepest.response.unreadable.has_value());
  EXPECT_TRUE(deepest.response.data.is_array());
}

TEST(EnvelopeTest, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  // An ordinary literal is needed here: in a raw string \xe9 would stay four characters of text
  // instead of becoming one invalid byte.
  ParsedBody parsed = readEnvelope("{\"message\":\"h\xe9\",\"data\":{\"name\":\"caf\xff\"}}");
  ASSERT_FALSE(parsed.response.unreadable.has_value()) << *parsed.response.unreadable;
  // EF BF BD is U+FFFD in UTF-8, so one bad byte becomes one character of three bytes. The valid
  // text around it is unchanged.
  EXPECT_EQ(parsed.response.message, "h\xEF\xBF\xBD");
  EXPECT_EQ(parsed.response.data["name"], "caf\xEF\xBF\xBD");
}

// Records every event it is given as the value they build, and how often data began.
class RecordingReader : public DataReader {
 public:
  // Taking the value and dropping it empties the builder. Without this, the events of a repeated
  // data member, or of a second pass over the body, would be added to what the first one left.
  void restart() override {
    ++restarts;
    built.take();
  }
  // This and the handlers below hand the event to the builder and pass its answer back, since in a
  // SAX parse a false return stops the parser.
  bool null() override { return built.null(); }
  bool boolean(bool v) override { return built.boolean(v); }
  bool number_integer(number_integer_t v) override { return built.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return built.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override { return built.number_float(v, s); }
  bool string(string_t& v) override { return built.string(v); }
  bool binary(binary_t& v) override { return built.binary(v); }
  bool start_object(std::size_t n) override { return built.start_object(n); }
  bool key(string_t& v) override { return built.key(v); }
  bool end_object() override { return built.end_object(); }
  bool start_array(std::size_t n) override { return built.start_array(n); }
  bool end_array() override { return built.end_array(); }
  // Returns false to end the parse as failed; the builder is not told of the error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  JsonBuilder built;
  int restarts = 0;
};

TEST(EnvelopeTest, AReaderGetsTheDataValueAloneAndTheDataIsNotKept) {
  struct Case {
    std::string body;
    json data;
    // One per data value that begins: two for a repeated member, two when an invalid byte makes
    // the body be read again, and zero when the envelope has no data.
    int restarts;
  };
  const std::vector<Case> cases = {
      {R"({"status":"ok","data":[{"id":"a","x":{"data":1}}],"meta":{"last_page":2}})",
       json::parse(R"([{"id":"a","x":{"data":1}}])"), 1},
      {R"({"data":[1],"message":"m","data":{"k":"v"}})", json::parse(R"({"k":"v"})"), 2},
      {R"([{"id":"bare"}])", json::parse(R"([{"id":"bare"}])"), 1},
      // Read again after the repair: what came before is forgotten.
      {"{\"data\":[\"caf\xe9\"]}", json::array({"caf\xEF\xBF\xBD"}), 2},
      {R"({"status":"ok"})", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    RecordingReader reader;
    ParsedBody parsed = readEnvelope(c.body, &reader);
    EXPECT_FALSE(parsed.response.unreadable.has_value());
    // With a reader attached the value goes to the reader alone, so the response's data stays null
    // even where the body had some.
    EXPECT_TRUE(parsed.response.data.is_null());
    // When no data arrived the builder was never fed, and taking from it gives null, as the last
    // case expects.
    EXPECT_EQ(reader.built.take(), c.data);
    EXPECT_EQ(reader.restarts, c.restarts);
  }
}

// Runs a body through readEnvelope into an AppListReader and takes the result. There are two ways
// to fail: a body that is not JSON gives the fixed text "unreadable", while a record that does not
// decode gives the reader's own error. The first is checked before take(), so a list cut off
// midway is not returned as a complete one.
Result<std::vector<ContainerApp>> streamedApps(const std::string& body, AppRaw raw = AppRaw::Drop) {
  AppListReader reader(raw);
  ParsedBody parsed = readEnvelope(body, &reader);
  if (parsed.response.unreadable) return Error{"unreadable"};
  return reader.take();
}

// The list as it streams in: the members at the record's own level count, whatever lies deeper,
// and of a repeated member the last one, as in a parsed object.
TEST(AppListReaderTest, MembersAreReadAtTheirOwnLevelAndTheLastRepeatCounts) {
  auto apps = streamedApps(R"({"data":[
      {"name":"a","x":{"name":"inner","plan":{"name":"no"},"id":["deep"]},
       "plan":{"name":"P","extra":{"cpu":"bad","name":7},"cpu":2}},
      {"name":"first","name":"last","port":"x","port":8,"plan":{"cpu":"x"},"plan":{"cpu":1}},
      {"plan":{"name":"gone"},"plan":null,"state":"up","state":null},
      [{"name":"a list is no app"}], 5, null, "text",
      {"id":"z","external_url":"https://z"}]})");
  ASSERT_TRUE(apps.ok()) << apps.error().message;
  // The array has eight elements, four of them objects. The inner list, the 5, the null and the
  // text are skipped without an error.
  ASSERT_EQ(apps->size(), 4u);
  const ContainerApp& a = (*apps)[0];
  EXPECT_EQ(a.name, "a");
  // The id inside x is a list; taken for the record's own, it would not have left this empty.
  EXPECT_EQ(a.id, "");
  ASSERT_TRUE(a.plan.has_value());
  EXPECT_EQ(a.plan->name, "P");
  // The text "bad" belongs to the cpu inside extra, so it neither replaces the plan's 2 nor fails
  // the record.
  EXPECT_EQ(a.plan->cpu, 2);
  const ContainerApp& b = (*apps)[1];
  EXPECT_EQ(b.name, "last");
  // The first port is text, but a number follows it, so the type is judged on the last value only.
  // The cpu of the repeated plan works the same way.
  EXPECT_EQ(b.port, 8);
  ASSERT_TRUE(b.plan.has_value());
  EXPECT_EQ(b.plan->cpu, 1);
  // A later null takes back the plan that was already read, and the state below likewise.
  EXPECT_FALSE((*apps)[2].plan.has_value());
  EXPECT_EQ((*apps)[2].state, "");
  EXPECT_EQ((*apps)[3].id, "z");
  EXPECT_EQ((*apps)[3].externalUrl, "https://z");
  for (const ContainerApp& app : *apps) EXPECT_TRUE(app.raw.is_null());

  // The same records parsed first, then decoded, give the same apps.
  auto parsed = decodeContainerApps(json::parse(R"([
      {"name":"first","name":"last","port":"x","port":8,"plan":{"cpu":"x"},"plan":{"cpu":1}}])"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->front().name, b.name);
  EXPECT_EQ(parsed->front().plan->cpu, 1);
}

TEST(AppListReaderTest, TheRecordAsSentIsKeptOnlyWhenAsked) {
  const std::string body = R"({"data":[{"id":"a1","name":"w\u001b","env_vars":{"K":"v"},"n":1.5}]})";
  auto kept = streamedApps(body, AppRaw::Keep);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->front().raw, json::parse(R"({"id":"a1","name":"w\u001b","env_vars":{"K":"v"},"n":1.5})"));
  // The expected name is five visible characters: w, a backslash, x, 1 and b.
  EXPECT_EQ(kept->front().name, "w\\x1b");  // sanitised for the terminal; the raw record is not
  auto dropped = streamedApps(body, AppRaw::Drop);
  ASSERT_TRUE(dropped.ok());
  EXPECT_TRUE(dropped->front().raw.is_null());
  EXPECT_EQ(dropped->front().id, "a1");
}

TEST(AppListReaderTest, DataThatIsNoListIsAnErrorAndNullIsEmpty) {
  // One bad field fails the whole list: in the third case the valid first record is not returned
  // either. The message names the field alone, even when it sits inside plan as memory does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"data":{"id":"a"}})", "invalid response: expected a list as data, found an object"},
      {R"({"data":"apps"})", "invalid response: expected a list as data, found a string"},
      {R"({"data":[{"id":"ok"},{"id":3}]})", "invalid response: id is a number, expected a string"},
      {R"({"data":[{"plan":{"memory":{}}}]})", "invalid response: memory is an object, expected a number"},
  };
  for (const auto& [body, message] : cases) {
    auto apps = streamedApps(body);
    ASSERT_FALSE(apps.ok()) << body;
    EXPECT_EQ(apps.error().message, message);
  }
  // Null data, missing data and an empty list all count as success with no apps.
  for (const char* body : {R"({"data":null})", R"({"status":"ok"})", R"({"data":[]})"}) {
    auto apps = streamedApps(body);
    ASSERT_TRUE(apps.ok()) << body;
    EXPECT_TRUE(apps->empty()) << body;
  }
}

}  // namespace
}  // namespace kest
