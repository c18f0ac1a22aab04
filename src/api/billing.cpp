#include "api/billing.h"

#include <cmath>
#include <utility>

#include "api/records.h"
#include "api/reply_data.h"
#include "util/json_decode.h"

namespace kest {

using nlohmann::json;

Result<json> fetchAppBilling(Client& client, std::string_view appId) {
  return dataOf(client.get(appPath(appId) + "/billing"), DataShape::ObjectOrList);
}

json amountJson(double amount) {
  if (std::trunc(amount) == amount && std::fabs(amount) < 9007199254740992.0) {
    return static_cast<long long>(amount);
  }
  return amount;
}

Result<TransferOrder> createTopUp(Client& client, double amount) {
  auto data =
      dataOf(client.post("/payments/sepay/create", json{{"amount", amountJson(amount)}}), DataShape::Object);
  if (!data) return data.error();
  decode::Reader read;
  TransferOrder order;
  if (const json* bank = read.object(*data, "bank_info")) {
    order.bankName = read.text(*bank, "bank_name");
    order.accountNumber = read.text(*bank, "account_number");
    order.accountName = read.text(*bank, "account_name");
  }
  order.transferContent = read.text(*data, "transfer_content");
  order.raw = std::move(*data);
  return read.result(std::move(order));
}

}  // namespace kest
