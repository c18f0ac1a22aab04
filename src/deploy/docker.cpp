#include "deploy/docker.h"

#include <cctype>
#include <optional>

#include "config/config.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "core/settings.h"
#include "util/parse_int.h"
#include "util/quote.h"

namespace kest {
namespace {

// Children never read the tool's standard input: the shared line reader owns it, and a
// child reading a pipe would swallow answers meant for later prompts. sudo asks for a
// password on the terminal device, not on standard input.
ProcessResult runQuiet(Context& ctx, std::vector<std::string> argv, ProcessSpec::Output output) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.output = output;
  spec.input = ProcessSpec::Input::Null;
  return ctx.procs.run(spec);
}

bool succeeded(const ProcessResult& result) { return result.started && result.exitCode == 0; }

bool mentions(const std::string& output, std::string_view text) {
  return toLower(output).find(text) != std::string::npos;
}

// A refused socket: "permission denied while trying to connect to the Docker daemon socket".
bool socketRefused(const std::string& output) {
  return mentions(output, "permission denied") &&
         (mentions(output, "docker.sock") || mentions(output, "socket"));
}

bool daemonUnreachable(const std::string& output) {
  return mentions(output, "cannot connect to the docker daemon") ||
         mentions(output, "is the docker daemon running");
}

// The version the client printed before any error: its first line, when it reads as one.
std::string printedVersion(const std::string& output) {
  const std::string first = trimSpace(output.substr(0, output.find('\n')));
  if (first.empty() || !std::isdigit(static_cast<unsigned char>(first.front()))) return {};
  return first;
}

void printVersionLine(Context& ctx, const std::string& version) {
  ctx.print("  🐳 Docker:   v" + sanitizeText(version) + "\n");
}

enum class InstallAnswer { Yes, No, None };

// The install offer's answer. End of input is no answer, so nothing is installed unasked
// when standard input is closed.
InstallAnswer installAnswer(Context& ctx) {
  auto line = ctx.term.readLine();
  if (!line) return InstallAnswer::None;
  const std::string answer = trimSpace(toLower(line->text));
  return answer.empty() || answer == "y" || answer == "yes" ? InstallAnswer::Yes : InstallAnswer::No;
}

}  // namespace

DockerStatus dockerStatus(Context& ctx) {
  DockerStatus status;
  auto version =
      runQuiet(ctx, {"docker", "version", "--format", "{{.Client.Version}}"}, ProcessSpec::Output::Capture);
  if (!version.started) return status;
  status.version = printedVersion(version.output);
  if (version.exitCode != 0) {
    if (socketRefused(version.output)) {
      status.state = DockerState::NoPermission;
    } else if (daemonUnreachable(version.output) || !status.version.empty()) {
      status.state = DockerState::DaemonDown;
    }
    // Anything else is a program of that name that is not docker's client: not installed.
    return status;
  }
  status.version = trimSpace(version.output);
  auto info = runQuiet(ctx, {"docker", "info"}, ProcessSpec::Output::Capture);
  if (succeeded(info))
    status.state = DockerState::Ready;
  else
    status.state = socketRefused(info.output) ? DockerState::NoPermission : DockerState::DaemonDown;
  return status;
}

std::string dockerLabel(const DockerStatus& status) {
  return status.version.empty() ? "Docker" : "Docker v" + sanitizeText(status.version);
}

std::string dockerStateHint(DockerState state, std::string_view indent) {
  const std::string in(indent);
  if (state == DockerState::NoPermission)
    return in + "Thêm user vào group docker: sudo usermod -aG docker $USER\n" + in +
           "Rồi logout/login lại hoặc chạy: newgrp docker\n";
  if (state == DockerState::DaemonDown)
    return in + "Khởi động Docker Desktop hoặc: sudo systemctl start docker\n";
  return {};
}

std::string dockerStateNote(DockerState state) {
  if (state == DockerState::DaemonDown) return " (daemon chưa chạy)";
  if (state == DockerState::NoPermission) return " (không có quyền dùng docker socket)";
  return {};
}

Outcome checkDocker(Context& ctx) {
  const DockerStatus status = dockerStatus(ctx);
  if (status.state == DockerState::NotInstalled) {
    printFailure(ctx, "  Docker chưa cài.");
    ctx.print("\n");
    ctx.print("  Cài Docker tự động? [Y/n]: ");
    if (const InstallAnswer answer = installAnswer(ctx); answer != InstallAnswer::Yes) {
      ctx.print("  Cài thủ công: kest-container setup\n");
      return answer == InstallAnswer::No ? Outcome::Declined : Outcome::Failed;
    }
    ctx.print("\n");
    if (!installDocker(ctx)) return Outcome::Failed;
    auto installed =
        runQuiet(ctx, {"docker", "version", "--format", "{{.Client.Version}}"}, ProcessSpec::Output::Capture);
    if (!succeeded(installed)) {
      printLine(ctx, Color::Yellow, "  ⚠ Docker đã cài nhưng cần restart terminal");
      return Outcome::Failed;
    }
    printVersionLine(ctx, trimSpace(installed.output));
    return Outcome::Ok;
  }

  if (status.state != DockerState::Ready) {
    printLine(ctx, Color::Yellow, "  ⚠ " + dockerLabel(status) + dockerStateNote(status.state));
    ctx.print(dockerStateHint(status.state, "  "));
    return Outcome::Failed;
  }
  printVersionLine(ctx, status.version);
  return Outcome::Ok;
}

bool installDocker(Context& ctx) { return installDockerLinux(ctx); }

bool installDockerLinux(Context& ctx) {
  struct Installer {
    const char* program;
    std::vector<std::string> args;
  };
  const Installer installers[] = {
      {"apt-get", {"install", "-y", "docker.io"}},
      {"yum", {"install", "-y", "docker"}},
      {"dnf", {"install", "-y", "docker"}},
      {"pacman", {"-S", "--noconfirm", "docker"}},
  };
  bool installed = false;
  for (const auto& installer : installers) {
    if (tryCmd(ctx, installer.program, installer.args)) {
      installed = true;
      break;
    }
  }
  if (!installed) return false;

  runQuiet(ctx, {"sudo", "systemctl", "start", "docker"}, ProcessSpec::Output::Discard);
  runQuiet(ctx, {"sudo", "systemctl", "enable", "docker"}, ProcessSpec::Output::Discard);

  const std::string user = ctx.env.get("USER");
  if (user.empty() || user == "root") return true;
  runQuiet(ctx, {"sudo", "usermod", "-aG", "docker", user}, ProcessSpec::Output::Discard);
  ctx.print("\n  ⚠ Đã thêm " + user + " vào group docker. Logout/login lại hoặc chạy: newgrp docker\n");
  return true;
}

bool tryCmd(Context& ctx, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"sudo", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return succeeded(runQuiet(ctx, std::move(argv), watchedOutput(ctx)));
}

void printManualDockerInstall(Context& ctx) {
  // Downloaded to a file first, so the script can be read before it is run.
  ctx.print("  Cài Docker thủ công:\n");
  ctx.print("    curl -fsSL https://get.docker.com -o get-docker.sh && sudo sh get-docker.sh\n");
}

namespace {

// host[:port]: a name or address of letters, digits, '.' and '-' (not first), or an IPv6
// address in brackets, and an optional port of digits.
bool isRegistryHost(std::string_view text) {
  std::string_view host = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : text.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    host = {};
    text = text.substr(close + 1);
  } else {
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    text = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (host.empty() || host.front() == '-' || host.front() == '.') return false;
    for (char c : host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  if (text.empty()) return true;
  if (text.front() != ':') return false;
  const auto port = parseInt<int>(text.substr(1));
  return port && *port > 0 && *port < 65536;
}

}  // namespace

ProcessResult runDocker(Context& ctx, std::vector<std::string> args, ProcessSpec::Output output) {
  ProcessSpec spec;
  spec.argv = {"docker"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.output = output;
  spec.input = ProcessSpec::Input::Null;
  spec.cwd = ctx.cwd;
  return ctx.procs.run(spec);
}

Result<std::string> registryHost(const Environment& env) {
  const std::string given = env.get("KEST_REGISTRY_HOST");
  if (given.empty()) return std::string(settings::kRegistryHost);
  if (!isRegistryHost(given))
    return Error{"KEST_REGISTRY_HOST is not a registry host (host or host:port): " + goQuote(given)};
  return given;
}

void loginRegistry(Context& ctx, std::string_view host) {
  auto config = loadConfig(ctx.env);
  if (!config || config->token.empty()) return;
  ProcessSpec spec;
  spec.argv = {"docker", "login", std::string(host), "-u", "kest", "--password-stdin"};
  spec.input = ProcessSpec::Input::Text;
  spec.stdinText = config->token;
  spec.output = ProcessSpec::Output::Discard;
  ctx.procs.run(spec);
}

std::string sanitizeName(std::string_view text) {
  // Unicode lower-casing first: a few non-ASCII letters map to ASCII ones (the Kelvin sign
  // to 'k'); every other non-ASCII byte is then dropped.
  const std::string lower = toLower(text);
  std::string name;
  for (char c : lower) {
    if (c == ' ' || c == '_') c = '-';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') name += c;
  }
  if (name.size() > 40) name.resize(40);
  return name;
}

std::string localImageName(std::string_view name, std::string_view tag) {
  return "kest-app-" + std::string(name) + ":" + std::string(tag);
}

std::string registryReference(std::string_view host, std::string_view name, std::string_view tag) {
  return serviceImage(host, name) + ":" + std::string(tag);
}

std::string serviceImage(std::string_view host, std::string_view name) {
  return std::string(host) + "/" + std::string(name);
}

}  // namespace kest
