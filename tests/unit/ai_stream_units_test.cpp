// The pieces of the streamed answer that need no network: splitting the body into lines,
// reading event lines, the backtick colouring, lenient JSON and the request body.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/chat_request.h"
#include "ai/lenient_json.h"
#include "ai/sse_lines.h"
#include "ai/stream_events.h"

namespace kest {
namespace {

using Outcome = SseLineSplitter::Outcome;

// Feeds the body in pieces cut at the given offsets; returns the lines and the last outcome.
struct Split {
  std::vector<std::string> lines;
  Outcome outcome = Outcome::Continue;
};
Split splitInPieces(const std::string& body, const std::vector<size_t>& cuts, bool finish = true) {
  SseLineSplitter splitter;
  Split result;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(body.size());
  for (size_t end : ends) {
    result.outcome = splitter.feed(body.substr(from, end - from), [&](std::string_view line) {
      result.lines.emplace_back(line);
      return true;
    });
    from = end;
  }
  if (finish) {
    if (auto last = splitter.finish()) result.lines.push_back(*last);
  }
  return result;
}

TEST(SseLineSplitter, GivesTheSameLinesWhereverTheBodyIsCut) {
  const std::string body = "data: a\r\n\r\nevent: x\ndata: ü€\r\n:c\r\rX\r\nlast\r";
  const std::vector<std::string> expected = {"data: a", "", "event: x", "data: ü€", ":c\r\rX", "last"};
  EXPECT_EQ(splitInPieces(body, {}).lines, expected);
  for (size_t a = 0; a <= body.size(); ++a) {
    for (size_t b = a; b <= body.size(); b += 3) {
      EXPECT_EQ(splitInPieces(body, {a, b}).lines, expected) << "cut at " << a << " and " << b;
    }
  }
}

TEST(SseLineSplitter, AcceptsLinesUpTo64KiBWithTheirLineEnd) {
  const size_t limit = SseLineSplitter::kMaxLineBytes;
  // 65535 bytes and the newline: accepted, whether it comes whole or byte by byte.
  std::string longest(limit - 1, 'x');
  Split whole = splitInPieces(longest + "\nnext\n", {});
  ASSERT_EQ(whole.lines.size(), 2u);
  EXPECT_EQ(whole.lines[0].size(), limit - 1);
  EXPECT_EQ(whole.outcome, Outcome::Continue);
  Split pieces = splitInPieces(longest + "\nnext\n", {1000, 40000, limit - 1});
  EXPECT_EQ(pieces.lines, whole.lines);

  // One byte more: reading stops at that line, and nothing after it is delivered.
  for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{{}, {5, limit}, {limit - 1}}) {
    Split over = splitInPieces("ok\n" + std::string(limit, 'y') + "\nnext\n", cuts);
    EXPECT_EQ(over.outcome, Outcome::TooLong);
    EXPECT_EQ(over.lines, std::vector<std::string>{"ok"});
  }
  // The same limit holds for a last line that the body leaves without a newline.
  EXPECT_EQ(splitInPieces(std::string(limit - 1, 'z'), {}).lines.at(0).size(), limit - 1);
  EXPECT_EQ(splitInPieces(std::string(limit, 'z'), {}).lines.size(), 0u);
}

TEST(SseLineSplitter, ASinkThatStopsEndsTheReading) {
  SseLineSplitter splitter;
  std::vector<std::string> seen;
  auto sink = [&](std::string_view line) {
    seen.emplace_back(line);
    return line != "stop";
  };
  EXPECT_EQ(splitter.feed("a\nstop\nb\nhalf", sink), Outcome::Stopped);
  EXPECT_EQ(splitter.feed("more\n", sink), Outcome::Stopped);
  EXPECT_FALSE(splitter.finish());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "stop"}));
}

TEST(DecodeStreamLine, ReadsOnlyEventLinesWithText) {
  using Kind = StreamLine::Kind;
  struct Case {
    std::string line;
    Kind kind;
    std::string content;
  };
  const std::vector<Case> cases = {
      {R"(data: {"choices":[{"delta":{"content":"xin chào"}}]})", Kind::Content, "xin chào"},
      {R"(data: {"Choices":[{"Delta":{"CONTENT":"any case"}}]})", Kind::Content, "any case"},
      {R"(data: {"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", Kind::Content, "a"},
      {"data: [DONE]", Kind::Done, ""},
      {"data: [DONE] ", Kind::Ignored, ""},
      {"data:[DONE]", Kind::Ignored, ""},
      {R"(data:{"choices":[{"delta":{"content":"no blank"}}]})", Kind::Ignored, ""},
      {"event: message", Kind::Ignored, ""},
      {": keep-alive", Kind::Ignored, ""},
      {"", Kind::Ignored, ""},
      {"data: {not json", Kind::Ignored, ""},
      {R"(data: {"choices":[]})", Kind::Ignored, ""},
      {R"(data: {"choices":{}})", Kind::Ignored, ""},
      {R"(data: {"choices":[{"delta":{}}]})", Kind::Ignored, ""},
      {R"(data: {"choices":[{"delta":{"content":""}}]})", Kind::Ignored, ""},
      {R"(data: {"choices":[{"delta":{"content":7}}]})", Kind::Ignored, ""},
      {R"(data: {"choices":[{"delta":"text"}]})", Kind::Ignored, ""},
      {R"(data: {"choices":[null]})", Kind::Ignored, ""},
      {"data: " + std::string(20000, '['), Kind::Ignored, ""},
      // Nesting as deep as a 64 KiB line allows parses and is dropped without recursion.
      {R"(data: {"choices":[{"delta":{"content":"deep"},"x":)" + std::string(30000, '[') +
           std::string(30000, ']') + "}]}",
       Kind::Content, "deep"},
  };
  for (const auto& c : cases) {
    StreamLine got = decodeStreamLine(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line.substr(0, 80);
    EXPECT_EQ(got.content, c.content) << c.line.substr(0, 80);
  }
}

TEST(LenientJson, ReadsInvalidBytesAndLoneSurrogatesAsReplacements) {
  // One U+FFFD per byte that begins no well-formed sequence, as the sanitiser prints it.
  nlohmann::json v = parseLenientJson("{\"a\":\"x\xff\xc3y\",\"b\":[\"\xe2\x82\"]}");
  ASSERT_FALSE(v.is_discarded());
  EXPECT_EQ(v["a"], "x\xEF\xBF\xBD\xEF\xBF\xBDy");
  EXPECT_EQ(v["b"][0], "\xEF\xBF\xBD\xEF\xBF\xBD");
  // An escaped surrogate without its pair reads as U+FFFD; a proper pair and an escaped
  // backslash before "u" are left alone.
  nlohmann::json s = parseLenientJson(R"({"a":"\ud800x","b":"\udc00","c":"\ud83d\ude00","d":"\\ud800"})");
  ASSERT_FALSE(s.is_discarded());
  EXPECT_EQ(s["a"], "\xEF\xBF\xBDx");
  EXPECT_EQ(s["b"], "\xEF\xBF\xBD");
  EXPECT_EQ(s["c"], "\xF0\x9F\x98\x80");
  EXPECT_EQ(s["d"], "\\ud800");
  EXPECT_TRUE(parseLenientJson("{\"a\":1,\xff}").is_discarded());
  EXPECT_TRUE(parseLenientJson("").is_discarded());
  // The last code point of Unicode is valid and stays what it was.
  nlohmann::json high = parseLenientJson("{\"a\":\"\xF4\x8F\xBF\xBF\",\"b\":\"\xff\"}");
  EXPECT_EQ(high["a"], "\xF4\x8F\xBF\xBF");
}

std::string grey(const std::string& t) { return "\x1b[90m" + t + "\x1b[0m"; }
std::string yellowEach(const std::string& t) {
  std::string out;
  for (char c : t) out += "\x1b[33m" + std::string(1, c) + "\x1b[0m";
  return out;
}

TEST(BacktickColorizer, FencesAndInlineMarksAcrossPieces) {
  BacktickColorizer colorizer(true);
  std::string out = colorizer.feed("chạy:\n``");
  EXPECT_EQ(out, "chạy:\n");  // two backticks held back: they may be a fence
  out += colorizer.feed("`sh\nls\n`");
  EXPECT_TRUE(colorizer.insideCode());
  out += colorizer.feed("``\nxong `ls` và ``x``");
  EXPECT_FALSE(colorizer.insideCode());
  std::string end = colorizer.finish();
  EXPECT_EQ(out, "chạy:\n" + grey("```") + yellowEach("sh\nls\n") + grey("```") + "\nxong " + grey("`") +
                     "ls" + grey("`") + " và " + grey("`") + grey("`") + "x");
  EXPECT_EQ(end, "``");  // held back at the end: plain
}

TEST(BacktickColorizer, ShowsInvalidBytesAsReplacementCharacters) {
  BacktickColorizer plain(false);
  EXPECT_EQ(plain.feed("a\xff\xe2\x82"
                       "b"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  BacktickColorizer coloured(true);
  coloured.feed("```");
  EXPECT_EQ(coloured.feed("\xc3\xa9\xff"), "\x1b[33m\xc3\xa9\x1b[0m\x1b[33m\xEF\xBF\xBD\x1b[0m");
}

TEST(StreamAnswer, KeepsWhatItPrintsForInvalidBytes) {
  StreamAnswer answer(false);
  EXPECT_EQ(answer.onLine("data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\"}}]}"), "a\xEF\xBF\xBD");
  EXPECT_EQ(answer.onLine(R"(data: {"choices":[{"delta":{"content":"`b"}}]})"), "`b");
  EXPECT_EQ(answer.onLine("data: [DONE]"), "");
  EXPECT_TRUE(answer.done());
  EXPECT_EQ(answer.onLine(R"(data: {"choices":[{"delta":{"content":"late"}}]})"), "");
  EXPECT_EQ(answer.text(), "a\xEF\xBF\xBD`b");
}

TEST(ChatRequestBody, KeysInOrderAndContextOnlyWhenThereIsSome) {
  Conversation messages = {{"user", "fix lỗi build"}, {"assistant", "ok"}};
  EXPECT_EQ(chatRequestBody(messages, {}, true),
            R"({"messages":[{"role":"user","content":"fix lỗi build"},{"role":"assistant","content":"ok"}],)"
            R"("mode":"cli","stream":true})");
  EXPECT_EQ(chatRequestBody({{"user", "q\xff"}}, {{"Dockerfile", "FROM x"}}, false),
            R"({"context":[{"name":"Dockerfile","content":"FROM x"}],"messages":[{"role":"user","content":"q)"
            "\xEF\xBF\xBD"
            R"("}],"mode":"cli","stream":false})");
}

TEST(AnswerReplies, ReadDataContentAndMessageLeniently) {
  EXPECT_EQ(jsonAnswerContent(R"({"data":{"content":"xin chào"}})"), "xin chào");
  EXPECT_EQ(jsonAnswerContent(R"({"DATA":{"Content":"case"}})"), "case");
  EXPECT_EQ(jsonAnswerContent(R"({"data":"text"})"), "");
  EXPECT_EQ(jsonAnswerContent("<html>"), "");
  FallbackAnswer both = decodeFallbackAnswer(R"({"status":"x","message":"m","data":{"content":"c"}})");
  EXPECT_EQ(both.content, "c");
  EXPECT_EQ(both.message, "m");
  FallbackAnswer odd = decodeFallbackAnswer(R"({"message":5,"data":null})");
  EXPECT_EQ(odd.content, "");
  EXPECT_EQ(odd.message, "");
}

}  // namespace
}  // namespace kest
