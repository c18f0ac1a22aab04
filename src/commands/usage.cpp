// usage: what an app has cost so far, with its billing periods.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/billing.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/table.h"
#include "core/context.h"
#include "project/get_app.h"
#include "util/json_decode.h"
#include "util/utf8.h"

namespace kest {
namespace {

using nlohmann::json;

struct BillingPeriod {
  std::string start;
  std::string end;
  double hourlyRate = 0;
  double amount = 0;
};

struct BillingSummary {
  double totalSpent = 0;
  std::string currentPlan;
  std::string originalPlan;
  bool autoScalePlan = false;
  std::vector<BillingPeriod> periods;
};

std::vector<BillingPeriod> decodePeriods(decode::Reader& read, const json& list) {
  std::vector<BillingPeriod> periods;
  if (!list.is_array()) return periods;
  for (const json& item : list) {
    if (!item.is_object()) continue;
    periods.push_back({sanitizeText(read.text(item, "period_start")),
                       sanitizeText(read.text(item, "period_end")), read.number(item, "hourly_rate"),
                       read.number(item, "amount")});
  }
  return periods;
}

// The service answers either with the summary object (periods in its `data`) or with the
// bare list of periods; the summary then stays empty.
Result<BillingSummary> decodeBilling(const json& data) {
  decode::Reader read;
  BillingSummary summary;
  if (data.is_array()) {
    summary.periods = decodePeriods(read, data);
    return read.result(std::move(summary));
  }
  summary.totalSpent = read.number(data, "total_spent");
  summary.currentPlan = sanitizeText(read.text(data, "current_plan"));
  summary.originalPlan = sanitizeText(read.text(data, "original_plan"));
  summary.autoScalePlan = read.boolean(data, "auto_scale_plan");
  if (const json* list = read.list(data, "data")) summary.periods = decodePeriods(read, *list);
  return read.result(std::move(summary));
}

// The reply in the summary's shape, for scripts to read one way: a bare list of periods becomes
// {"data": list}, where the summary keeps them. Nothing is made up for the members the service
// did not send.
json summaryObject(json data) {
  if (!data.is_array()) return data;
  return json{{"data", std::move(data)}};
}

// The first `count` characters (code points); the whole text when it is shorter. Sixteen of
// an ISO 8601 date-time are the date, the hour and the minute.
std::string leadingChars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) pos += decodeRune(text, pos).size;
  return std::string(text.substr(0, pos));
}

std::string periodsTable(const std::vector<BillingPeriod>& periods) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(periods.size());
  for (const BillingPeriod& p : periods) {
    rows.push_back(
        {leadingChars(p.start, 16), leadingChars(p.end, 16), formatVND(p.hourlyRate), formatVND(p.amount)});
  }
  return renderLightTable({"Từ", "Đến", "Giá/h", "Số tiền"}, rows);
}

Outcome runUsage(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Read);
  if (!target) return target.outcome();
  auto data = fetchAppBilling(target->client, target->app.id);
  if (!data) return reportError(ctx, data.error());
  if (ctx.jsonOutput) {
    printDocument(ctx, summaryObject(std::move(*data)));
    return Outcome::Ok;
  }
  const auto decoded = decodeBilling(*data);
  if (!decoded) return reportError(ctx, decoded.error());
  const BillingSummary& billing = *decoded;

  std::string out = "\n  💰 Tổng chi phí: " + cyan(ctx, formatVND(billing.totalSpent)) + "\n";
  out += "  📦 Gói hiện tại: " + billing.currentPlan + "\n";
  if (!billing.originalPlan.empty() && billing.originalPlan != billing.currentPlan) {
    out += "  📦 Gói gốc:      " + billing.originalPlan + " (auto-scaled)\n";
  }
  out += std::string("  🔄 Auto-scale:   ") + (billing.autoScalePlan ? "true" : "false") + "\n\n";
  if (!billing.periods.empty()) out += periodsTable(billing.periods) + "\n";
  ctx.print(out);
  return Outcome::Ok;
}

}  // namespace

CommandDefinition usageCommand() {
  return {
      .use = "usage [app]",
      .shortHelp = "Xem lịch sử chi phí app",
      .rule = ArgRule::atMost(1),
      .action = runUsage,
  };
}

}  // namespace kest
