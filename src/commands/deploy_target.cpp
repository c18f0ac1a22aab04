#include "commands/deploy_target.h"

#include <vector>

#include "api/client.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "deploy/docker.h"
#include "project/get_app.h"
#include "project/kest_yml.h"

namespace kest {
namespace {

Reported<DeployTarget> creating(Context& ctx, std::string name) {
  ctx.print("  ✨ Tạo app mới\n");
  return DeployTarget{std::nullopt, std::move(name)};
}

Reported<DeployTarget> updating(Context& ctx, ContainerApp app) {
  ctx.print("  🔄 Cập nhật app có sẵn: " + cyan(ctx, app.name) + "\n");
  std::string name = app.name;
  return DeployTarget{std::move(app), std::move(name)};
}

// Only a first word "y" (in any case) agrees; anything else, or the end of input, does not.
bool confirmUpdate(Context& ctx, const std::string& name) {
  ctx.print("  ⚠ Tài khoản đã có app tên " + cyan(ctx, name) + ". Cập nhật app này? [y/N]: ");
  auto line = ctx.term.readLine();
  if (!line) {
    ctx.print("\n");
    return false;
  }
  std::vector<std::string> words = splitFields(line->text);
  return !words.empty() && toLower(words.front()) == "y";
}

// --app: that app exactly, or a new app of that name when the account has none. The name
// must be one the tool would make, so that the next run finds the app under it again.
Reported<DeployTarget> namedTarget(Context& ctx, Client& client, const std::string& word) {
  auto found = findExactApp(client, word);
  if (!found) return reportError(ctx, found.error(), "  ");
  if (*found) return updating(ctx, std::move(**found));
  if (sanitizeName(word) != word) {
    const std::string suggestion = sanitizeName(word);
    printFailure(ctx, "  Tên app không hợp lệ: " + sanitizeText(word) + " (chỉ a-z, 0-9 và -)" +
                          (suggestion.empty() ? std::string() : ". Dùng: --app " + suggestion));
    return Outcome::Failed;
  }
  return creating(ctx, word);
}

// No --app and no app of .kest.yml: an app of the same name is updated only when the user says
// so, since the service would refuse a second app of that name anyway.
// A search that fails otherwise is no reason to stop: the service's own name check still
// refuses a second app of the name.
Reported<DeployTarget> sameNameTarget(Context& ctx, Client& client, const std::string& name) {
  auto found = findExactApp(client, name);
  if (!found) {
    const ErrorKind kind = found.error().kind;
    if (kind == ErrorKind::Interrupted || kind == ErrorKind::Unauthorized)
      return reportError(ctx, found.error(), "  ");
    return creating(ctx, name);
  }
  if (!*found) return creating(ctx, name);
  if (!ctx.term.stdinIsTerminal()) {
    printFailure(ctx, "  Tài khoản đã có app " + name + ". Dùng --app " + name +
                          " để cập nhật app đó, hoặc --create để tạo app mới.");
    return Outcome::Failed;
  }
  if (!confirmUpdate(ctx, name)) {
    printLine(ctx, Color::Yellow, "  Hủy bỏ. Cập nhật: --app " + name + " · tạo app mới: -n TEN-KHAC");
    return Outcome::Declined;
  }
  return updating(ctx, std::move(**found));
}

}  // namespace

Reported<DeployTarget> chooseDeployTarget(Context& ctx, Client& client, const DeployRequest& request) {
  if (request.create) return creating(ctx, request.name);
  if (!request.appWord.empty()) return namedTarget(ctx, client, request.appWord);

  const std::optional<KestYml> yml = loadKestYml(ctx);
  if (yml && !yml->appId.empty()) {
    auto found = findAppById(client, yml->appId);
    // Any failure but a 404 ends the command: guessing could create a second billed app.
    if (!found) return reportError(ctx, found.error(), "  ");
    if (*found) {
      if (request.nameGiven && sanitizeName((*found)->name) != request.name) {
        printFailure(ctx, "  .kest.yml ghi app " + (*found)->name + ", không phải " + request.name +
                              ". Dùng --app " + request.name +
                              " để cập nhật hoặc tạo app đó, hoặc --create để tạo app mới.");
        return Outcome::Failed;
      }
      return updating(ctx, std::move(**found));
    }
    printLine(
        ctx, Color::Yellow,
        "  ⚠ App " + sanitizeText(yml->appId) + " của .kest.yml không còn trên tài khoản — tạo app mới.");
    return creating(ctx, request.name);
  }
  return sameNameTarget(ctx, client, request.name);
}

}  // namespace kest
