#include "commands/account.h"

#include <nlohmann/json.hpp>

#include "api/decode.h"
#include "console/color.h"
#include "console/sanitize.h"
#include "core/context.h"

namespace kest {

Result<Account> decodeAccount(const APIResponse& reply) {
  auto decoded = reply.decodeData(DataShape::Object);
  if (!decoded) return decoded.error();
  const nlohmann::json& data = *decoded;
  decode::Reader read;
  Account account;
  account.raw = data;
  account.name = sanitizeText(read.text(data, "name"));
  account.email = sanitizeText(read.text(data, "email"));
  if (const auto* details = read.object(data, "account")) account.balance = read.number(*details, "balance");
  return read.result(std::move(account));
}

Result<Account> fetchAccount(Context& ctx, const Config& config) {
  Client client = makeClient(config, ctx.http);
  auto reply = client.get("/user");
  if (!reply) return reply.error();
  return decodeAccount(*reply);
}

bool saveOrReport(Context& ctx, const Config& config, const std::string& indent) {
  Status saved = saveConfig(ctx.env, config);
  if (!saved) {
    printLine(ctx, Color::Red, indent + "✕ " + saved.error().message);
    return false;
  }
  if (config.replacesUnusableFile) {
    if (auto backup = configBackupPath(ctx.env))
      printLine(ctx, Color::Yellow,
                indent + "⚠ File cấu hình hỏng đã được thay mới, bản cũ giữ tại " + *backup);
  }
  return true;
}

}  // namespace kest
