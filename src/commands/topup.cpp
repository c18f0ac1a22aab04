// topup: a bank-transfer order for the prepaid balance, shown with its VietQR code.
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/account.h"
#include "api/billing.h"
#include "api/client.h"
#include "commands/account.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/spinner.h"
#include "console/text.h"
#include "core/context.h"
#include "core/session.h"
#include "payments/amount.h"
#include "payments/qr_terminal.h"
#include "payments/vietqr.h"
#include "project/logged_in_client.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

// Creates a bank-transfer order for an amount and shows how to pay it. runTopup checks the login
// first, takes the amount from the command line or from askAmount, and requests the order once the
// amount has passed the minimum. The order then feeds either a JSON document or the transfer box
// and QR code. Both forms build the QR payload from the same order fields and amount, so they must
// be kept in step.
constexpr double kMinimumTopUp = 100000;

void printReferencePackages(Context& ctx) {
  ctx.print(
      "  Gói tham khảo:\n"
      "    100,000đ  — chạy App 0.5x ~100 giờ (4 ngày)\n"
      "    500,000đ  — chạy App 1x ~250 giờ (10 ngày)\n"
      "    1,000,000đ — chạy App 2x ~250 giờ (10 ngày)\n"
      "\n");
}

// The typed amount; nothing at the end of input.
std::optional<double> askAmount(Context& ctx) {
  // An empty result means that input ended, which runTopup reports differently from an amount that
  // is too small.
  ctx.print("  Nhập số tiền (tối thiểu 100,000đ): ");
  auto line = ctx.term.readLine();
  if (!line) return std::nullopt;
  return parseTypedAmount(line->text);
}

// One row of the transfer box: the value padded to 27 visible columns, colour codes aside.
std::string boxRow(std::string_view label, const std::string& paintedValue) {
  // The frame fits because the widths add up: 2 spaces, a 12-column label, 27 columns of value and
  // 1 space make the 42 columns of the rule. A new label must be padded to 12 columns too.
  return "  ║  " + std::string(label) + padRight(paintedValue, 27) + " ║\n";
}

void printTransferBox(Context& ctx, const TransferOrder& order, double amount) {
  const std::string rule = [] {
    std::string line;
    // The line is built by appending because "═" takes several bytes in UTF-8, so the string
    // constructor that repeats one char can't make it.
    for (int i = 0; i < 42; ++i) line += "═";
    return line;
  }();
  std::string box = "  ╔" + rule + "╗\n";
  box += "  ║         THÔNG TIN CHUYỂN KHOẢN          ║\n";
  box += "  ╠" + rule + "╣\n";
  // Values from the service are sanitized before they are coloured, so the sanitizing never
  // touches the tool's own colour codes.
  box += boxRow("Ngân hàng:  ", cyan(ctx, sanitizeText(order.bankName)));
  box += boxRow("Số TK:      ", cyan(ctx, sanitizeText(order.accountNumber)));
  box += boxRow("Chủ TK:     ", cyan(ctx, sanitizeText(order.accountName)));
  box += boxRow("Số tiền:    ", green(ctx, formatVND(amount)));
  box += boxRow("Nội dung:   ", yellow(ctx, sanitizeText(order.transferContent)));
  box += "  ╚" + rule + "╝\n";
  ctx.print(box);
}

Outcome runTopup(Context& ctx, Session&, const Words& words) {
  auto client = loggedInClient(ctx);
  if (!client) return client.outcome();

  ctx.print("\n");
  printLine(ctx, Color::Bold, "💰 Kest Container — Nạp tiền");
  ctx.print("\n");

  // The balance is only shown for reference: without it the order can still be made.
  if (auto account = fetchAccount(*client))
    ctx.print("  Số dư hiện tại: " + cyan(ctx, formatVND(account->balance)) + "\n\n");

  // Zero stands for "no amount given" and falls below the minimum, which leads to the prompt. An
  // argument that is too small, such as 50000, takes the same path instead of failing at once.
  double amount = words.empty() ? 0 : parseAmount(words.front());
  if (amount < kMinimumTopUp) {
    printReferencePackages(ctx);
    auto typed = askAmount(ctx);
    if (!typed) {
      // A script or CI runner has nobody to type it: say how to give it instead.
      ctx.print("\n");
      printLine(ctx, Color::Yellow, "  ⚠ Không có dữ liệu nhập. Dùng: kest-container topup 200000");
      return Outcome::Declined;
    }
    amount = *typed;
  }
  // Checks the typed amount as well. There is one prompt per run: a second value below 100,000
  // ends the command before an order is created.
  if (amount < kMinimumTopUp) {
    printFailure(ctx, "  Số tiền tối thiểu 100,000đ");
    return Outcome::Failed;
  }

  Spinner spinner = startSpinner(ctx, "Đang tạo mã thanh toán...");
  auto created = createTopUp(*client, amount);
  // The spinner is stopped and its line cleared before the result is looked at, so that neither an
  // error nor the box is printed over it.
  spinner.stop();
  clearLine(ctx);
  if (!created) return reportError(ctx, created.error(), "  Lỗi: ");
  // A reference into created, which must therefore stay alive and unmoved until the last print.
  const TransferOrder& order = *created;
  if (ctx.jsonOutput) {
    // The payload a banking app reads from the QR code; none without a bank to pay.
    json vietqr = nullptr;
    if (!order.bankName.empty())
      vietqr = buildVietQRData(order.bankName, order.accountNumber, order.transferContent, amount);
    printDocument(ctx, {{"order", order.raw}, {"amount", amountJson(amount)}, {"vietqr", vietqr}});
    return Outcome::Ok;
  }
  printTransferBox(ctx, order, amount);
  ctx.print("\n");

  if (!order.bankName.empty()) {
    printLine(ctx, Color::Bold, "  📱 Quét mã QR bằng app ngân hàng:");
    ctx.print("\n");
    printQRCode(ctx, buildVietQRData(order.bankName, order.accountNumber, order.transferContent, amount));
  }

  ctx.print("\n");
  // Repeated outside the box because the transfer is matched by this text, as the next lines tell
  // the user.
  printLine(ctx, Color::Yellow, "  ⚠ NỘI DUNG CHUYỂN KHOẢN: " + sanitizeText(order.transferContent));
  ctx.print(
      "  (Bắt buộc ghi đúng nội dung để hệ thống tự nhận)\n"
      "\n"
      "  ⏳ Sau khi chuyển khoản, tiền tự động cộng trong 1-3 phút.\n"
      "  Kiểm tra: kest-container balance\n"
      "\n");
  return Outcome::Ok;
}

}  // namespace

// runTopup reads the first word alone as the amount; further words have no effect.
CommandDefinition topupCommand() {
  return {
      .use = "topup [amount]",
      .shortHelp = "Nạp tiền vào tài khoản (QR chuyển khoản ngân hàng)",
      .longHelp = lines({
          "Tạo mã QR chuyển khoản ngân hàng để nạp tiền.",
          "",
          "Quét QR bằng app ngân hàng Việt Nam (ACB, Vietcombank, MBBank, Momo...).",
          "Tiền tự động cộng vào tài khoản sau 1-3 phút.",
      }),
      .examples = lines({
          "  kest-container topup              # nhập số tiền",
          "  kest-container topup 100000       # nạp 100,000đ",
          "  kest-container topup 1000000      # nạp 1,000,000đ",
      }),
      .rule = ArgRule::any(),
      .action = runTopup,
  };
}

}  // namespace kest
