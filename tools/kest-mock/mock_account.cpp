// The account: user, login, plans, what an app has cost, and top-up orders.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "mock_handlers.h"
#include "mock_views.h"

namespace kest::mock {
namespace {

// Answers the account side of the API: who the user is, login, the plan list, the billing of one
// app and new top-up orders. The handlers take a Call, which carries the request body, the shared
// state and the current time, and give back a MockReply. Bad input is turned away through invalid
// before any state changes. createPayment appends a pending order with a credit time to the shared
// payments, and getUser runs settlePayments before it reads the balance. Spending is rounded to
// cents only on its way into the reply.
constexpr double kMinTopUp = 100000;
// Both limits are inclusive: 100000 and 100000000 themselves are accepted.
constexpr double kMaxTopUp = 100000000;

std::string lower(std::string text) {
  // The cast matters: tolower is undefined for negative values other than EOF, and the bytes of
  // UTF-8 letters are negative where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

double cents(double value) { return std::round(value * 100) / 100; }

// 150000 -> "150.000đ"
std::string dong(std::int64_t amount) {
  // The sign is taken off first so that the grouping counts digits only; it is put back at the
  // end.
  std::string digits = std::to_string(amount < 0 ? -amount : amount);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in when the digits still to come are a multiple of three: 150000 has six digits,
    // so only i = 3 gets one. Without the i > 0 test the text would start with a dot.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return (amount < 0 ? "-" : "") + out + "đ";
}

Json userJson(const State& state) { return {{"id", 1}, {"name", state.userName}, {"email", state.email}}; }

}  // namespace

MockReply getUser(Call& call) {
  // Must come before the balance is read, or the reply would show the amount from before settling.
  call.state.settlePayments(call.now);
  Json user = userJson(call.state);
  user["account"] = {{"balance", call.state.balance}, {"currency", "VND"}};
  return success(user);
}

MockReply login(Call& call) {
  const Json email = call.body.value("email", Json());
  const Json password = call.body.value("password", Json());
  // The type is tested first because get<std::string> throws on anything else. A missing, null or
  // numeric email therefore gets the same answer as an empty one.
  if (!email.is_string() || email.get<std::string>().empty()) {
    return invalid("email", "The email field is required.");
  }
  if (!password.is_string() || password.get<std::string>().empty()) {
    return invalid("password", "The password field is required.");
  }
  // The email is compared without regard to case, the password exactly. Both mismatches give the
  // same message, so the reply does not tell which one was wrong.
  if (lower(email.get<std::string>()) != lower(call.state.email) ||
      password.get<std::string>() != call.state.password) {
    return invalid("email", "These credentials do not match our records.");
  }
  return success({{"token", call.state.token}, {"token_type", "Bearer"}, {"user", userJson(call.state)}},
                 "Logged in.");
}

MockReply listPlans(Call& call) {
  Json plans = Json::array();
  for (const auto& plan : call.state.plans) plans.push_back(planJson(plan));
  return success(plans);
}

MockReply appBilling(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  BillingSummary summary = billingSummary(*app, call.state, call.now);
  Json periods = Json::array();
  for (const auto& period : summary.periods) {
    // Each amount is rounded on its own and so is the total, so the rows shown need not add up to
    // it exactly.
    periods.push_back({{"period_start", isoTime(period.start)},
                       {"period_end", isoTime(period.end)},
                       {"hourly_rate", period.rate},
                       {"amount", cents(period.amount)},
                       {"plan", period.planName}});
  }
  const Plan* plan = call.state.findPlan(app->planId);
  std::string planName = plan ? plan->name : "";
  // The whole app view is built just to take is_in_trial from it, which keeps this flag equal to
  // the one in the app's own view.
  Json view = appJson(*app, call.state, call.now);
  return success({{"total_spent", cents(summary.total)},
                  {"current_plan", planName},
                  {"original_plan", planName},
                  {"auto_scale_plan", false},
                  {"is_in_trial", view["is_in_trial"]},
                  {"data", periods}});
}

MockReply createPayment(Call& call) {
  const Json amount = call.body.value("amount", Json());
  if (amount.is_null()) return invalid("amount", "The amount field is required.");
  if (!amount.is_number()) return invalid("amount", "The amount field must be a number.");
  double value = amount.get<double>();
  // Written as a negated >= so that a NaN would be refused too; value < kMinTopUp would let it
  // pass.
  if (!(value >= kMinTopUp)) return invalid("amount", "The amount field must be at least 100000.");
  if (value > kMaxTopUp) return invalid("amount", "The amount field must not be greater than 100000000.");

  Payment payment;
  // Taken only once the amount is accepted, so a refused request uses up no number. Both texts
  // share it: 7 gives pay-7 and KEST000007.
  int number = call.state.nextPaymentNumber++;
  payment.id = fmt::format("pay-{}", number);
  payment.transferContent = fmt::format("KEST{:06d}", number);
  // Fractions are rounded to a whole amount: 100000.5 becomes 100001.
  payment.amount = std::llround(value);
  payment.creditAt = call.now + std::chrono::milliseconds(call.state.options.paymentDelayMs);
  call.state.payments.push_back(payment);
  return success({{"id", payment.id},
                  {"amount", payment.amount},
                  {"amount_formatted", dong(payment.amount)},
                  {"transfer_content", payment.transferContent},
                  {"bank_info",
                   {{"bank_name", "MBBank"},
                    {"account_number", "0123456789"},
                    {"account_name", "CONG TY TNHH KEST CLOUD"}}},
                  // The client draws the VietQR code itself; the emulator hosts no image.
                  {"qr_code_url", ""},
                  {"status", "pending"},
                  {"expires_at", isoTime(call.now + std::chrono::minutes(30))}},
                 "Payment order created.", 201);
}

}  // namespace kest::mock
