#include "api/account.h"

#include <utility>

#include "api/origin.h"
#include "api/reply_data.h"
#include "console/sanitize.h"
#include "util/json_decode.h"

namespace kest {
namespace {

constexpr const char* kLoginPath = "/login";

}  // namespace

Result<Account> decodeAccount(const nlohmann::json& data) {
  decode::Reader read;
  Account account;
  account.raw = data;
  account.name = sanitizeText(read.text(data, "name"));
  account.email = sanitizeText(read.text(data, "email"));
  if (const auto* details = read.object(data, "account")) account.balance = read.number(*details, "balance");
  return read.result(std::move(account));
}

Result<Account> fetchAccount(Client& client) {
  auto data = dataOf(client.get("/user"), DataShape::Object);
  if (!data) return data.error();
  return decodeAccount(*data);
}

Status checkLoginDestination(const Client& client) {
  return checkPasswordDestination(client.baseUrl + kLoginPath);
}

Result<LoginReply> loginWithPassword(Client& client, const std::string& email, const std::string& password) {
  auto data = dataOf(client.post(kLoginPath, nlohmann::json{{"email", email}, {"password", password}}),
                     DataShape::Object);
  if (!data) return data.error();
  decode::Reader read;
  LoginReply login;
  login.token = read.text(*data, "token");
  if (const auto* user = read.object(*data, "user")) {
    login.name = sanitizeText(read.text(*user, "name"));
    login.email = sanitizeText(read.text(*user, "email"));
  }
  return read.result(std::move(login));
}

}  // namespace kest
