// doctor: what a deploy needs on this workstation, the stored token tried with the service. It
// prints its findings; it fails when docker or the login is not in order.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/account.h"
#include "commands/captured_run.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "core/version.h"
#include "deploy/docker.h"
#include "project/kest_yml.h"
#include "util/json_decode.h"

namespace kest {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// One finding: its name in the JSON document, whether it is what a deploy wants, and what was
// found (the text after the name in its line).
struct Finding {
  std::string name;
  bool ok = false;
  std::string detail;
};

// The findings and their lines. With --output json the lines are not shown: the findings
// become the document.
class Checkup {
 public:
  explicit Checkup(Context& ctx) : ctx_(ctx) {}

  void add(Finding finding, Color color, const std::string& line, const std::string& hint = {}) {
    if (!ctx_.jsonOutput) {
      printLine(ctx_, color, line);
      if (!hint.empty()) ctx_.print(hint);
    }
    findings_.push_back(std::move(finding));
  }
  // A finding that is not in order: its failure line (console/failure_line.h) and hint.
  void fail(Finding finding, const std::string& text, const std::string& hint = {}) {
    if (!ctx_.jsonOutput) {
      printFailure(ctx_, text);
      if (!hint.empty()) ctx_.print(hint);
    }
    findings_.push_back(std::move(finding));
  }
  void addPlain(Finding finding, const std::string& line) {
    if (!ctx_.jsonOutput) ctx_.print(line);
    findings_.push_back(std::move(finding));
  }

  nlohmann::json document(bool allOK) const {
    nlohmann::json checks = nlohmann::json::array();
    for (const Finding& f : findings_)
      checks.push_back({{"name", f.name}, {"ok", f.ok}, {"detail", f.detail}});
    return {{"ok", allOK}, {"checks", checks}};
  }

  Context& ctx() { return ctx_; }

 private:
  Context& ctx_;
  std::vector<Finding> findings_;
};

// Returns false when Docker is missing, its daemon does not answer or refuses this user.
bool checkDockerHealth(Checkup& checkup) {
  const DockerStatus status = dockerStatus(checkup.ctx());
  if (status.state == DockerState::NotInstalled) {
    checkup.fail({"docker", false, "chưa cài"}, "  Docker: chưa cài", "    Chạy: kest-container setup\n");
    return false;
  }
  const std::string raw = status.version.empty() ? std::string() : "v" + status.version;
  const std::string note = dockerStateNote(status.state);
  if (status.state != DockerState::Ready) {
    // Without a version the detail is the state's words alone.
    const std::string detail = raw.empty() ? note.substr(1) : raw + note;
    checkup.add({"docker", false, detail}, Color::Yellow, "  ⚠ Docker: " + sanitizeText(detail),
                dockerStateHint(status.state, "    "));
    return false;
  }
  checkup.add({"docker", true, "v" + status.version}, Color::Green,
              "  ✓ Docker: v" + sanitizeText(status.version));
  return true;
}

// Returns false without a token, or when the service does not take it. A configuration file
// that cannot be read counts as no login: its error is shown in place of the hint. The token
// is tried with one call: a stored token may have expired or been revoked. A call stopped with
// Ctrl-C stops the checkup (Failed) without a word.
Reported<bool> checkLogin(Checkup& checkup) {
  Context& ctx = checkup.ctx();
  auto config = loadConfig(ctx.env);
  if (!config) {
    checkup.fail({"login", false, config.error().message}, "  Đăng nhập: " + config.error().message);
    return false;
  }
  const std::string loginHint = "    Chạy: kest-container login --token YOUR_TOKEN\n";
  if (config->token.empty()) {
    checkup.fail({"login", false, "chưa login"}, "  Đăng nhập: chưa login", loginHint);
    return false;
  }
  auto account = fetchAccount(ctx, *config);
  if (!account) {
    const Error& error = account.error();
    if (error.kind == ErrorKind::Interrupted) return Outcome::Failed;
    if (error.kind == ErrorKind::Unauthorized) {
      const std::string detail = "token bị từ chối (" + error.message + ")";
      checkup.fail({"login", false, detail}, "  Đăng nhập: " + detail, loginHint);
    } else {
      const std::string detail = "không kiểm tra được token (" + error.message + ")";
      checkup.fail({"login", false, detail}, "  Đăng nhập: " + detail);
    }
    return false;
  }
  // A token from the environment comes without a stored e-mail: the service's account names it.
  const std::string email = config->email.empty() ? decode::text(account->raw, "email") : config->email;
  checkup.add({"login", true, email}, Color::Green, "  ✓ Đăng nhập: " + sanitizeText(email));
  return true;
}

void checkProjectFile(Checkup& checkup) {
  Context& ctx = checkup.ctx();
  if (!exists(ctx.path(kKestYmlFile))) {
    checkup.add({"app_config", false, "chưa có .kest.yml (chạy deploy trước)"}, Color::Yellow,
                "  ⚠ App config: chưa có .kest.yml (chạy deploy trước)");
    return;
  }
  auto yml = loadKestYml(ctx);
  if (!yml || yml->appId.empty()) {
    checkup.add({"app_config", false, ".kest.yml có nhưng thiếu app_id"}, Color::Yellow,
                "  ⚠ App config: .kest.yml có nhưng thiếu app_id");
    return;
  }
  const std::string shortId = yml->appId.substr(0, 8);
  checkup.add({"app_config", true, yml->name + " (ID: " + shortId + ")"}, Color::Green,
              "  ✓ App config: " + sanitizeText(yml->name) + " (ID: " + sanitizeText(shortId) + ")");
}

void checkDockerfile(Checkup& checkup) {
  if (exists(checkup.ctx().path("Dockerfile"))) {
    checkup.add({"dockerfile", true, "có"}, Color::Green, "  ✓ Dockerfile: có");
  } else {
    checkup.add({"dockerfile", false, "chưa có (sẽ auto-generate khi deploy)"}, Color::Yellow,
                "  ⚠ Dockerfile: chưa có (sẽ auto-generate khi deploy)");
  }
}

// Docker and the login decide the verdict and the exit status; the project file and the
// Dockerfile only inform (a deploy makes both).
Outcome runDoctor(Context& ctx, Session&, const Words&) {
  Checkup checkup(ctx);
  if (!ctx.jsonOutput) {
    ctx.print("\n");
    printLine(ctx, Color::Bold, "🩺 Kest Container Doctor");
    ctx.print("\n");
  }

  bool allOK = checkDockerHealth(checkup);
  const Reported<bool> login = checkLogin(checkup);
  if (!login) return login.outcome();
  allOK = *login && allOK;
  checkProjectFile(checkup);
  checkDockerfile(checkup);
  const std::string platform = std::string(kBuildOS) + "/" + std::string(kBuildArch);
  checkup.addPlain({"os", true, platform}, "  ℹ OS: " + platform + "\n");

  if (ctx.jsonOutput) {
    printDocument(ctx, checkup.document(allOK));
  } else {
    ctx.print("\n");
    if (allOK) {
      printLine(ctx, Color::Green, "  Tất cả OK! Sẵn sàng deploy.");
    } else {
      printLine(ctx, Color::Yellow, "  Có vấn đề cần fix. Xem hướng dẫn ở trên.");
    }
    ctx.print("\n");
  }
  return allOK ? Outcome::Ok : Outcome::Failed;
}

}  // namespace

CommandDefinition doctorCommand() {
  return {
      .use = "doctor",
      .shortHelp = "Kiểm tra môi trường và prerequisites",
      .rule = ArgRule::any(),
      .action = runDoctor,
  };
}

}  // namespace kest
