// What apps cost and how the balance is topped up.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "core/result.h"

namespace kest {

// GET /container-apps/<id>/billing: the app's billing summary (an object) or its bare list of
// periods, as sent.
Result<nlohmann::json> fetchAppBilling(Client& client, std::string_view appId);

// What the order of a top-up carries for the bank transfer, as received (the QR code carries
// it so; it is sanitised where it is shown).
struct TransferOrder {
  std::string bankName;
  std::string accountNumber;
  std::string accountName;
  std::string transferContent;
  nlohmann::json raw;  // the order as the service sent it (--output json)
};

// An amount in dong as the service takes it: a whole amount without a fraction part
// ("100000", not "100000.0"), any other as it is.
nlohmann::json amountJson(double amount);

// POST /payments/sepay/create: a transfer order for `amount` dong.
Result<TransferOrder> createTopUp(Client& client, double amount);

}  // namespace kest
