// The HTTP/1.x response parser on bytes: framing, interim replies, malformed input and bounds,
// each fed whole and one byte at a time (the split must never change the outcome).
#include "api/http1_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

// What the parser shows once feeding has stopped. A status of 0 means that no final head was
// completed.
struct Outcome {
  bool headDone = false;
  bool complete = false;
  long status = 0;
  std::string body;
  std::optional<std::string> error;
};

// Feeds `bytes` in pieces of `piece` bytes (0: whole), then the end of the connection when
// `close` and the reply is not complete yet.
Outcome parse(const std::string& bytes, size_t piece, bool close = true, bool headRequest = false) {
  // The parser must be told about HEAD beforehand, because such a reply can announce a length and
  // still carry no body.
  Http1ResponseParser parser(headRequest);
  Outcome out;
  // The floor of 1 keeps the step positive for empty input. For other sizes substr shortens the
  // last piece by itself.
  size_t step = piece == 0 ? std::max<size_t>(bytes.size(), 1) : piece;
  // Stops at the first error but goes on after the reply is complete, so surplus bytes such as the
  // "EXTRA" after "hello" are fed too and must be ignored.
  for (size_t at = 0; at < bytes.size() && !out.error; at += step) {
    Status fed = parser.feed(std::string_view(bytes).substr(at, step));
    if (!fed) out.error = fed.error().message;
  }
  if (!out.error && close && !parser.complete()) {
    // The end of the connection decides what is still open: it completes a body that runs until
    // close and turns a reply cut short into an error.
    Status finished = parser.finish();
    if (!finished) out.error = finished.error().message;
  }
  out.headDone = parser.headDone();
  out.complete = parser.complete();
  // The head is read only once it is done; 0 stands in before that.
  out.status = parser.headDone() ? parser.head().status : 0;
  out.body = parser.body();
  return out;
}

// One reply and what must come of it. With an error, body holds what had been decoded before it,
// so a failed case can still expect text.
struct Case {
  std::string name;
  std::string bytes;
  long status;
  std::string body;
  std::optional<std::string> error;  // nullopt: complete without error
  bool headRequest = false;
};

TEST(Http1ResponseTest, FramingAndErrorsDoNotDependOnHowTheBytesArrive) {
  const std::string kBadChunk = "Illegal or missing hexadecimal sequence in chunked-encoding";
  // Some figures: chunk size E is 14, the length of " in", two line breaks and "chunks."; the body
  // cut short has 9 of 100 bytes, leaving 91. A chunk announced as 2 but holding "okay" delivers
  // "ok" and fails where its line break should be. The NUL case needs the s suffix, since a plain
  // literal would end at the NUL. Expected status 0 marks errors within the head, and 200 those
  // that come after it.
  const std::vector<Case> cases = {
      {"content length stops at the length",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA",
       200,
       "hello",
       {}},
      {"names are case-insensitive", "HTTP/1.1 200 OK\r\ncontent-LENGTH: 2\r\n\r\nokay", 200, "ok", {}},
      {"equal repeated lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2, 2\r\n\r\nok",
       200,
       "ok",
       {}},
      {"bare line feeds and no reason", "HTTP/1.1 200\nContent-Length: 2\n\nok", 200, "ok", {}},
      {"empty lines before the status line",
       "\r\n\r\nHTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n",
       202,
       "",
       {}},
      {"folded header line",
       "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 1\r\n\r\nz",
       200,
       "z",
       {}},
      {"until close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of\r\nthis", 200, "all of\r\nthis", {}},
      {"chunked with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;a=b\r\nWiki\r\n5 ; q=\"x\"\r\npedia\r\n"
       "E\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: 1\r\nX-Other: 2\r\n\r\nignored",
       200,
       "Wikipedia in\r\n\r\nchunks.",
       {}},
      {"chunked wins over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, "
       "chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       200,
       "ok",
       {}},
      {"another coding reads until close",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nraw",
       200,
       "raw",
       {}},
      {"interim replies are skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 201 Created\r\n"
       "Content-Length: 3\r\n\r\nnew",
       201,
       "new",
       {}},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", 204, "", {}},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", 304, "", {}},
      {"a reply to HEAD has no body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 200, "", {}, true},

      {"nothing at all", "", 0, "", "Empty reply from server"},
      {"cut in the head", "HTTP/1.1 200 OK\r\nContent-Len", 0, "",
       "connection closed before the end of the response headers"},
      {"not HTTP", "hello world\r\n\r\n", 0, "", "malformed status line in response"},
      {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", 0, "", "unsupported HTTP version in response"},
      {"status of four digits", "HTTP/1.1 2000 OK\r\n\r\n", 0, "", "malformed status line in response"},
      {"status with a letter", "HTTP/1.1 2x0 OK\r\n\r\n", 0, "", "malformed status line in response"},
      {"header without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", 0, "",
       "malformed header line in response"},
      {"blank in a header name", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", 0, "",
       "malformed header line in response"},
      {"NUL in the head", "HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n"s, 0, "", "NUL byte in response headers"},
      {"invalid length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 0, "",
       "invalid Content-Length in response"},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nokk", 0, "",
       "conflicting Content-Length in response"},
      {"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 0, "",
       "invalid Content-Length in response"},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 200, "only this",
       "transfer closed with 91 bytes remaining to read"},
      {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", 200,
       "hello", "transfer closed with outstanding read data remaining"},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
       200, "", kBadChunk},
      {"chunk size too large", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n",
       200, "", kBadChunk},
      {"chunk longer than announced",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokay\r\n0\r\n\r\n", 200, "ok",
       "malformed chunk in chunked-encoding"},
  };
  for (const Case& c : cases) {
    // 0 feeds everything at once, 1 splits between every two bytes, even inside a CRLF or a chunk
    // size, and 7 lets pieces straddle the boundaries between head, chunks and body.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
      Outcome out = parse(c.bytes, piece, true, c.headRequest);
      EXPECT_EQ(out.error, c.error);
      EXPECT_EQ(out.status, c.status);
      EXPECT_EQ(out.body, c.body);
      // The connection is closed in every case, so a reply ends either complete or with an error,
      // never in between.
      EXPECT_EQ(out.complete, !c.error.has_value());
    }
  }
}

TEST(Http1ResponseTest, TheFinalHeadIsKnownBeforeTheBodyEnds) {
  Http1ResponseParser parser;
  // An interim reply is used up without counting as the head: headDone stays false until the 302
  // arrives.
  ASSERT_TRUE(parser.feed("HTTP/1.1 100 Continue\r\n\r\n").ok());
  EXPECT_FALSE(parser.headDone());
  // This piece ends two bytes into a body of four, so the head is finished while the reply is not.
  ASSERT_TRUE(parser.feed("HTTP/1.1 302 Found\r\nLOCATION: /next\r\nContent-Length: 4\r\n\r\nmo").ok());
  ASSERT_TRUE(parser.headDone());
  EXPECT_FALSE(parser.complete());
  EXPECT_EQ(parser.head().status, 302);
  // Header names are matched without regard to case, so LOCATION is found as "location"; an absent
  // header gives nullopt rather than an empty string.
  EXPECT_EQ(parser.head().header("location"), "/next");
  EXPECT_EQ(parser.head().header("Retry-After"), std::nullopt);
  // The announced length comes from the head and is known while only 2 of the 4 bytes have
  // arrived.
  EXPECT_EQ(parser.announcedLength(), 4u);
  EXPECT_EQ(parser.body(), "mo");
}

TEST(Http1ResponseTest, HeadsAndTrailersAreBounded) {
  const size_t limit = Http1ResponseParser::kMaxHeadBytes;
  const std::string start = "HTTP/1.1 200 OK\r\nX-Pad: ";
  // All but the final "ok" belongs to the head: 2 bytes of line break, 17 of Content-Length and 4
  // for the line end and empty line, 23 in all. The padding is sized from that.
  const std::string end = "\r\nContent-Length: 2\r\n\r\nok";
  // Just within the limit (the head includes its final empty line).
  std::string fits = start + std::string(limit - start.size() - 23, 'a') + end;
  Outcome ok = parse(fits, 1000);
  EXPECT_EQ(ok.error, std::nullopt);
  EXPECT_EQ(ok.body, "ok");

  // One byte more padding makes the head 65537 bytes, the smallest that must be refused.
  std::string over = start + std::string(limit - start.size() - 22, 'a') + end;
  Outcome tooBig = parse(over, 1000);
  EXPECT_EQ(tooBig.error, "response headers larger than 65536 bytes");

  // A head that never ends fails as soon as it passes the limit, without waiting for more.
  Http1ResponseParser endless;
  Status fed = endless.feed(start);
  // Up to 102400 bytes are on offer, but the loop ends at the first refusal: 24 bytes of start
  // plus 64 pieces of 1024 pass 65536, so the 64th piece fails although no line end has come.
  for (int i = 0; i < 100 && fed.ok(); ++i) fed = endless.feed(std::string(1024, 'b'));
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error().message, "response headers larger than 65536 bytes");
  EXPECT_THAT(fed.error().message, Not(HasSubstr("\n")));
  // After an error nothing more is taken.
  EXPECT_FALSE(endless.feed("\r\n\r\n").ok());

  // The last chunk has size 0, so what follows is trailers. Each line has 1007 bytes, and 80 of
  // them make 80560, over the limit although the head itself is short.
  std::string trailers = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n";
  for (int i = 0; i < 80; ++i) trailers += "X-T: " + std::string(1000, 't') + "\r\n";
  Outcome trailerOutcome = parse(trailers + "\r\n", 4096);
  EXPECT_EQ(trailerOutcome.error, "response trailers larger than 65536 bytes");
}

}  // namespace
}  // namespace kest
