#include "ai/command_sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "core/secret_forms.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

// Removes a tree without following links, opening up directories the command closed (chmod 0).
// Not util's walker: removal goes depth first, and a directory is opened up before it is listed.
void removeTree(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return;
  if (fs::is_directory(status)) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) removeTree(it->path());
  }
  fs::remove(path, ec);
}

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : resolved.string();
}

// Whether `inner` is `outer` or lies under it.
bool within(const std::string& inner, const std::string& outer) {
  if (outer == "/") return true;
  return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
}

constexpr std::string_view kPlainDiff = "diff -u -- \"$2\" \"$5\" || :";

}  // namespace

std::string projectDirectory(const Context& ctx) { return canonical(ctx.cwd.empty() ? "." : ctx.cwd); }

SandboxSupport automaticSandbox(const Context& ctx) {
  SandboxSupport support = ctx.procs.sandboxSupport();
  if (!support.files) return {};
  auto home = ctx.home();
  if (home && within(canonical(*home), projectDirectory(ctx))) return {};
  return support;
}

ScratchDir::ScratchDir(const Context& ctx) {
  std::string base = ctx.env.get("TMPDIR");
  if (base.empty() || base.front() != '/') base = "/tmp";
  std::string project = projectDirectory(ctx);
  if (within(canonical(base), project)) base = "/tmp";  // never a scratch inside the project
  std::string pattern = base + (base.ends_with('/') ? "" : "/") + "kest-sandbox-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "sandbox: cannot make a scratch directory in " + base;
    return;
  }
  path_ = canonical(pattern);
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) removeTree(path_);
}

bool keptOutOfSandbox(std::string_view name, std::string_view value) {
  if (looksSecretName(name) ||
      startsWithAny(name, {"AWS_", "KEST_", "GIT_", "BASH_FUNC_", "XDG_", "GNOME_KEYRING"}))
    return true;
  if (isOneOf(name, {"SSH_AUTH_SOCK",  "SSH_AGENT_PID", "GPG_AGENT_INFO", "DBUS_SESSION_BUS_ADDRESS",
                     "BASH_ENV",       "ENV",           "SHELLOPTS",      "BASHOPTS",
                     "PROMPT_COMMAND", "LD_PRELOAD",    "LD_AUDIT",       "PAGER",
                     "LESSOPEN",       "LESSCLOSE",     "HISTFILE",       "HOME",
                     "TMPDIR",         "TMP",           "TEMP",           "DOCKER_CONFIG"}))
    return true;
  std::string probe = "value=" + std::string(value);
  return findToken(value) || findPrivateKeyBlock(value) || findSecretValue(probe);
}

std::vector<std::pair<std::string, std::string>> gitOverrides(const std::vector<std::string>& configured) {
  std::vector<std::pair<std::string, std::string>> overrides = {
      {"core.fsmonitor", "false"},   {"core.hooksPath", "/dev/null"},
      {"core.pager", "cat"},         {"log.showSignature", "false"},
      {"gpg.program", "gpg"},        {"gpg.openpgp.program", "gpg"},
      {"gpg.x509.program", "gpgsm"}, {"gpg.ssh.program", "ssh-keygen"},
      {"core.sshCommand", "ssh"},    {"core.askPass", ""},
      {"credential.helper", ""},
  };
  for (const std::string& name : configured) {
    auto endsWith = [&](std::string_view suffix) {
      return name.size() > suffix.size() && name.ends_with(suffix);
    };
    if (name == "diff.external" || (name.starts_with("diff.") && endsWith(".command"))) {
      overrides.emplace_back(name, std::string(kPlainDiff));
    } else if (name.starts_with("diff.") && endsWith(".textconv")) {
      overrides.emplace_back(name, "cat");
    } else if (name.starts_with("filter.") && (endsWith(".clean") || endsWith(".smudge"))) {
      overrides.emplace_back(name, "cat");
    } else if (name.starts_with("filter.") && endsWith(".process")) {
      overrides.emplace_back(name, "");
      overrides.emplace_back(name.substr(0, name.size() - 8) + ".required", "false");
    }
  }
  return overrides;
}

std::vector<std::string> sandboxEnvironment(
    const std::vector<std::string>& inherited, const std::string& scratch,
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> env;
  bool hasPath = false;
  for (const std::string& entry : inherited) {
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string_view name = std::string_view(entry).substr(0, eq);
    if (keptOutOfSandbox(name, std::string_view(entry).substr(eq + 1))) continue;
    hasPath = hasPath || name == "PATH";
    env.push_back(entry);
  }
  if (!hasPath) env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  for (std::string_view dir : {"HOME", "TMPDIR"}) env.push_back(std::string(dir) + "=" + scratch);
  env.push_back("XDG_CONFIG_HOME=" + scratch + "/.config");
  env.push_back("XDG_CACHE_HOME=" + scratch + "/.cache");
  env.push_back("PAGER=cat");
  env.push_back("GIT_PAGER=cat");
  env.push_back("GIT_CONFIG_NOSYSTEM=1");
  env.push_back("GIT_CONFIG_GLOBAL=/dev/null");
  env.push_back("GIT_OPTIONAL_LOCKS=0");
  env.push_back("GIT_TERMINAL_PROMPT=0");
  env.push_back("GIT_CONFIG_COUNT=" + std::to_string(overrides.size()));
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    env.push_back("GIT_CONFIG_KEY_" + std::to_string(i) + "=" + overrides[i].first);
    env.push_back("GIT_CONFIG_VALUE_" + std::to_string(i) + "=" + overrides[i].second);
  }
  return env;
}

SandboxPolicy commandSandbox(const std::string& project, const std::string& scratch,
                             std::vector<std::string> environment) {
  SandboxPolicy policy;
  policy.readExecPaths = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/opt"};
  // /etc for the programs' own settings, /proc for ps, free and uptime (Landlock keeps other
  // processes' environments and memory out of reach), utmp for uptime's users.
  policy.readPaths = {"/etc", "/proc", "/run/utmp", "/dev/zero", "/dev/urandom", "/dev/random", project};
  policy.writePaths = {scratch};
  policy.writeFilePaths = {"/dev/null"};
  policy.noNetwork = true;
  policy.environment = std::move(environment);
  return policy;
}

std::vector<std::string> configuredGitDrivers(Context& ctx, const std::string& project,
                                              const std::string& scratch) {
  ProcessSpec spec;
  spec.argv = {"git", "config", "--name-only", "-z", "--get-regexp", "^(diff|filter)\\."};
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  spec.cwd = project;
  spec.timeLimit = std::chrono::seconds(5);
  spec.outputLimit = 64 * 1024;
  spec.sandbox = commandSandbox(
      project, scratch, sandboxEnvironment(ctx.procs.inheritedEnvironment(), scratch, gitOverrides({})));
  ProcessResult result = ctx.procs.run(spec);
  std::vector<std::string> names;
  if (!result.started || result.exitCode != 0) return names;
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\0', start);
    if (end == std::string::npos) end = result.output.size();
    if (end > start) names.push_back(result.output.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace kest
