// ssl: the state of an app's TLS certificate, and a renewal on request when it has none.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/domains.h"
#include "api/records.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "project/get_app.h"
#include "util/json_decode.h"
#include "util/utf8.h"

namespace kest {
namespace {

struct SSLStatus {
  std::string domain;
  bool hasSSL = false;
  std::string status;
  std::string notAfter;
  std::string challengeReason;
};

Result<SSLStatus> decodeSSLStatus(const nlohmann::json& data) {
  decode::Reader read;
  SSLStatus s;
  // Only the status is compared; the texts shown are made safe to print.
  s.domain = sanitizeText(read.text(data, "domain"));
  s.hasSSL = read.boolean(data, "has_ssl");
  s.status = read.text(data, "status");
  s.notAfter = sanitizeText(read.text(data, "not_after"));
  s.challengeReason = sanitizeText(read.text(data, "challenge_reason"));
  return read.result(std::move(s));
}

// The first `count` characters (code points, so a letter is never cut in half); the whole
// text when it is shorter.
std::string leadingChars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos += decodeRune(text, pos).size;
  return std::string(text.substr(0, pos));
}

// The first word of the answer line; empty for an empty line or the end of input.
std::string readAnswerWord(Context& ctx) {
  auto line = ctx.term.readLine();
  if (!line) return {};
  auto fields = splitFields(line->text);
  return fields.empty() ? std::string() : fields.front();
}

void printStatus(Context& ctx, const SSLStatus& ssl) {
  ctx.print("\n  🔒 SSL cho " + cyan(ctx, ssl.domain) + "\n\n");
  if (ssl.hasSSL) {
    printLine(ctx, Color::Green, "  ✓ SSL Active");
    if (!ssl.notAfter.empty()) ctx.print("    Hết hạn: " + leadingChars(ssl.notAfter, 10) + "\n");
    return;
  }
  // Exact words: the service's issuing states are lower case.
  if (ssl.status == "pending" || ssl.status == "challenging") {
    printLine(ctx, Color::Yellow, "  ⏳ SSL đang được cấp...");
    if (!ssl.challengeReason.empty()) ctx.print("    " + ssl.challengeReason + "\n");
  } else {
    printFailure(ctx, "  Chưa có SSL");
  }
}

Outcome runSSL(Context& ctx, Session&, const Words& words) {
  // A change: the status may end in a renewal, which the prompt offers by default.
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  Client& client = target->client;

  auto data = fetchSSLStatus(client, target->app.id);
  if (!data) return reportError(ctx, data.error());
  const auto decoded = decodeSSLStatus(*data);
  if (!decoded) return reportError(ctx, decoded.error());
  const SSLStatus& ssl = *decoded;
  // The document is the certificate's state as the service last told it: the status read, or
  // the renewal's reply when it carries one.
  nlohmann::json document = *data;
  if (!ctx.jsonOutput) printStatus(ctx, ssl);

  if (!ssl.hasSSL) {
    ctx.print("\n  Cấp lại SSL? [Y/n]: ");
    const std::string answer = readAnswerWord(ctx);
    // An empty answer or the end of input takes the default, a renewal; any other answer is a no.
    if (!answer.empty() && answer != "y" && answer != "Y") {
      ctx.print("\n");
      return Outcome::Declined;
    }
    auto renewed = renewSSL(client, target->app.id);
    if (!renewed) return reportError(ctx, renewed.error(), "  ");
    if (renewed->data.is_object() && !renewed->data.empty()) document = std::move(renewed->data);
    if (!ctx.jsonOutput) {
      printLine(ctx, Color::Green, "  ✓ Đang cấp lại SSL. Đợi 1-3 phút.");
      ctx.print("    Kiểm tra lại: kest-container ssl\n");
    }
  }
  if (ctx.jsonOutput) {
    printDocument(ctx, document);
    return Outcome::Ok;
  }
  ctx.print("\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition sslCommand() {
  return {
      .use = "ssl [app]",
      .shortHelp = "Kiểm tra & cấp lại SSL certificate",
      .rule = ArgRule::atMost(1),
      .action = runSSL,
  };
}

}  // namespace kest
