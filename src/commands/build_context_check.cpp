/*
 * Scans the project directory before an image build, lists the files that look like secrets and
 * settles whether the build goes on. checkBuildContext drives it: the list is printed first, then
 * the flag, the lack of a terminal or the user's answer picks the outcome. A yes hands the same
 * findings to appendToDockerignore, which turns paths into escaped patterns and replaces the
 * ignore file in one write. An Outcome other than Ok tells the caller to stop the build.
 */
#include "commands/build_context_check.h"

#include "commands/deploy_support.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "util/utf8.h"

namespace kest {

const Flag<bool> allowSecretsFlag{"allow-secrets", 0,
                                  "Vẫn build khi thư mục có file chứa bí mật (không hỏi)"};

namespace {

// Caps the printed list alone: with 13 findings ten are shown, the closing line counts 3 more, and
// all 13 still go to appendToDockerignore.
constexpr std::size_t kListedFindings = 10;
// 1 << 20 is 1048576, the limit handed to readForUpdate for the existing file.
constexpr std::uint64_t kDockerignoreLimit = 1 << 20;

// The switch has no default, so a compiler that checks enum switches can point at a kind without a
// case. Until it gets one, such a value falls through to the general label at the end.
std::string_view kindLabel(SecretKind kind) {
  switch (kind) {
    case SecretKind::EnvFile:
      return "biến môi trường";
    case SecretKind::SshKey:
      return "khóa SSH riêng tư";
    case SecretKind::KeyFile:
      return "khóa hoặc chứng chỉ";
    case SecretKind::KeyStore:
      return "kho khóa và chứng chỉ";
    case SecretKind::NpmToken:
      return "token npm";
    case SecretKind::PypiPassword:
      return "mật khẩu PyPI";
    case SecretKind::Credentials:
      return "thông tin đăng nhập";
    case SecretKind::AwsCredentials:
      return "thông tin đăng nhập AWS";
    case SecretKind::DockerCredentials:
      return "thông tin đăng nhập Docker";
    case SecretKind::TerraformState:
      return "trạng thái Terraform";
    case SecretKind::TerraformVars:
      return "biến Terraform";
    case SecretKind::GitCredentials:
      return "thông tin đăng nhập git";
    case SecretKind::Netrc:
      return "mật khẩu .netrc";
    case SecretKind::KubeConfig:
      return "cấu hình Kubernetes";
    case SecretKind::Htpasswd:
      return "mật khẩu htpasswd";
    case SecretKind::Pgpass:
      return "mật khẩu PostgreSQL";
    case SecretKind::DatabasePassword:
      return "mật khẩu cơ sở dữ liệu";
    case SecretKind::GitHistory:
      return "lịch sử git có thể chứa bí mật";
    case SecretKind::PrivateKey:
      return "khóa riêng tư";
    case SecretKind::AwsAccessKey:
      return "AWS access key";
    case SecretKind::GitHubToken:
      return "token GitHub";
    case SecretKind::GitLabToken:
      return "token GitLab";
    case SecretKind::SlackToken:
      return "token Slack";
    case SecretKind::GoogleApiKey:
      return "Google API key";
    case SecretKind::OpenAIKey:
      return "OpenAI API key";
  }
  return "bí mật";
}

// Whether a line of .dockerignore can hold the path as one literal rule: Docker splits lines
// at line feeds (dropping a carriage return before one) and trims them, so no control
// character (C0, DEL, C1), no Unicode line separator and no white space at either end.
bool nameableByOneLine(std::string_view path) {
  if (path.empty() || trimSpaceView(path) != path) return false;
  // pos moves on before the validity test, so the continue for a stray byte cannot visit the same
  // position again. This relies on decodeRune giving a size of at least 1.
  for (std::size_t pos = 0; pos < path.size();) {
    const Rune rune = decodeRune(path, pos);
    pos += rune.size;
    if (!rune.valid) continue;  // a stray byte is compared as it is
    const char32_t c = rune.value;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

// The pattern that names exactly this file: anchored at the root, Docker's pattern characters
// escaped. Nothing when no line of .dockerignore can name it.
std::optional<std::string> exactPattern(std::string_view path) {
  if (!nameableByOneLine(path)) return std::nullopt;
  // The slash anchors the pattern and also keeps a name that begins with '#' or '!' from being
  // read as a comment or an exception.
  std::string pattern = "/";
  for (char c : path) {
    // The path logs[1].pem becomes /logs\[1\].pem. Going byte by byte is enough in UTF-8, since
    // these ASCII characters cannot occur inside a multi-byte sequence.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

enum class Answer { Yes, No };

Answer askToIgnore(Context& ctx) {
  ctx.print("  Thêm các file này vào .dockerignore? [Y/n]: ");
  auto line = ctx.term.readLine();
  // The end of input after the list was seen counts as no: nothing is written unasked.
  if (!line) {
    // No Enter was echoed here, so this ends the prompt's line before further output.
    ctx.print("\n");
    return Answer::No;
  }
  const std::string answer = trimSpace(toLower(line->text));
  // An empty answer takes the default shown as the capital Y, and " YES " counts as yes after
  // trimming and lower-casing. Other words are a no.
  return answer.empty() || answer == "y" || answer == "yes" ? Answer::Yes : Answer::No;
}

}  // namespace

ProjectWrite<std::size_t> appendToDockerignore(const std::string& dir,
                                               const std::vector<SecretFinding>& findings) {
  const ProjectDir project(dir);
  auto existing = readForUpdate(project, ".dockerignore", kDockerignoreLimit);
  if (!existing) return existing.error();
  // The result has two layers: the outer one carries a read error, handled above, and the inner
  // one is empty when there is no file yet, which then counts as empty content.
  std::string content = existing->value_or(std::string());
  std::string added;
  std::size_t count = 0;
  for (const SecretFinding& finding : findings) {
    auto pattern = exactPattern(finding.path);
    if (!pattern) continue;
    added += *pattern + "\n";
    ++count;
  }
  // Returning before the heading is added leaves the file untouched when no path could be named,
  // and the caller gets 0.
  if (count == 0) return count;
  // Without this a file ending in "dist" would run into the heading as "dist# Thêm...", which
  // spoils its last rule.
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += "# Thêm bởi kest-container: file chứa bí mật\n";
  content += added;
  if (WriteStatus written = replaceProjectFile(project, ".dockerignore", content, 0644); !written)
    return written.error();
  return count;
}

Outcome checkBuildContext(Context& ctx, bool allowSecrets) {
  const std::string dir = projectDir(ctx);
  const ScanResult scan = scanBuildContext(dir, loadIgnoreRules(dir));
  if (!scan.findings.empty()) {
    printLine(ctx, Color::Yellow, "  ⚠ Các file sau có thể chứa bí mật và sẽ nằm trong image:");
    for (std::size_t i = 0; i < scan.findings.size() && i < kListedFindings; ++i) {
      const SecretFinding& finding = scan.findings[i];
      ctx.print("    • " + sanitizeText(finding.path) + " (" + std::string(kindLabel(finding.kind)) + ")\n");
    }
    if (scan.findings.size() > kListedFindings)
      ctx.print("    … và " + std::to_string(scan.findings.size() - kListedFindings) + " file khác\n");
  }
  // Stands outside the findings block, so a scan whose content reading was cut short says so even
  // when it found nothing.
  if (scan.contentCut) {
    printLine(ctx, Color::Grey,
              "  (Chỉ đọc nội dung " + std::to_string(scan.filesRead) + " file đầu tiên để tìm khóa bí mật)");
  }
  // Tested after the printing, so --allow-secrets skips the question and the refusal but not the
  // list.
  if (scan.findings.empty() || allowSecrets) return Outcome::Ok;

  // Both ends are needed: with output redirected the question would not be seen, and with input
  // redirected no one is there to answer it.
  if (!ctx.term.stdinIsTerminal() || !ctx.term.stdoutIsTerminal()) {
    printFailure(ctx,
                 "  Dừng build: thêm các file trên vào .dockerignore, hoặc chạy lại với --allow-secrets để "
                 "vẫn build.");
    return Outcome::Failed;
  }
  if (askToIgnore(ctx) == Answer::No) {
    ctx.print("  Bỏ qua, build cùng các file trên.\n");
    return Outcome::Ok;
  }
  auto added = appendToDockerignore(dir, scan.findings);
  // A failed write stops the build, since the user asked for these files to be left out and they
  // would still be sent.
  if (!added) {
    printFailure(ctx, writeFailureLine(added.error(), "  Không ghi được .dockerignore: "));
    return Outcome::Failed;
  }
  // The number can be lower than that of the findings, because paths no ignore line can name are
  // skipped.
  printLine(ctx, Color::Green, "  ✓ Đã thêm " + std::to_string(*added) + " mục vào .dockerignore");
  return Outcome::Ok;
}

}  // namespace kest
