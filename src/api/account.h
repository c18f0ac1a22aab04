// The signed-in account: GET /user and the login by e-mail.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "core/result.h"

namespace kest {

// The members of GET /user that the commands read; missing ones stay empty or zero.
struct Account {
  std::string name;    // sanitised for the terminal
  std::string email;   // likewise
  double balance = 0;  // in dong
  nlohmann::json raw;  // the reply's data as the service sent it (--output json)
};

// The account a reply's data holds; "invalid response: …" when a member has the wrong type.
Result<Account> decodeAccount(const nlohmann::json& data);

// GET /user; "invalid response: …" when its data is no object or a member has the wrong type.
Result<Account> fetchAccount(Client& client);

// What POST /login answers: the token (empty when the service gave none) and who it is.
struct LoginReply {
  std::string token;
  std::string name;   // sanitised for the terminal
  std::string email;  // likewise
};

// The refusal of a login whose password would go over plain http to another machine (checked
// before the password is asked for); success otherwise.
Status checkLoginDestination(const Client& client);

// POST /login with the e-mail and password as typed.
Result<LoginReply> loginWithPassword(Client& client, const std::string& email, const std::string& password);

}  // namespace kest
