#include "detect/dockerignore.h"

#include <string_view>

#include "detect/dockerfile.h"
#include "project/project_files.h"

namespace kest {
namespace {

constexpr std::string_view kCommon =
    "# Tạo bởi kest-container: những gì docker build không gửi vào image.\n"
    ".git\n"
    "**/.env\n"
    "**/.env.*\n"
    "!.env.example\n"
    "!.env.sample\n"
    "**/*.pem\n"
    "**/*.key\n"
    "**/id_rsa\n"
    "**/id_ed25519\n"
    "**/*.p12\n"
    "**/*.pfx\n"
    "**/.npmrc\n"
    "**/.pypirc\n"
    "**/credentials.json\n"
    "**/.aws\n"
    "**/.docker\n"
    "**/*.tfstate\n"
    "**/*.tfstate.backup\n"
    "**/*.tfvars\n"
    "**/*.tfvars.json\n"
    "**/.git-credentials\n"
    "**/.netrc\n"
    "**/.kube\n"
    "**/*.jks\n"
    "**/*.keystore\n"
    "**/.htpasswd\n"
    "**/.pgpass\n";

// What each template installs or builds again inside the image, so the local copy is only
// weight (or, for node_modules, modules built for another system). Output folders are listed
// only where the template runs the build that makes them and copies nothing of them before,
// and only where the folder is fixed: spa-build's is the project's own (build, dist/<app>), so
// it is left in.
struct StackEntries {
  std::string_view templateName;
  std::string_view entries;
};

constexpr std::string_view kNode = "**/node_modules\nnpm-debug.log*\nyarn-debug.log*\nyarn-error.log*\n";
constexpr std::string_view kPython = "**/__pycache__\n**/*.pyc\n.venv\nvenv\n.pytest_cache\n.mypy_cache\n";

constexpr StackEntries kStacks[] = {
    {"nodejs", ""},
    {"nextjs", ".next\n"},
    {"nuxtjs", ".nuxt\n.output\n"},
    {"node-ssr", ".svelte-kit\n"},
    {"vite", "dist\n"},
    {"spa-build", ""},
    {"python-gunicorn", ""},
    {"flask", ""},
    {"fastapi", ""},
    {"streamlit", ""},
    {"gradio", ""},
    {"rust", "target\n"},
    {"java-maven", "target\n"},
    {"java-gradle", "build\n.gradle\n"},
    {"dotnet", "**/bin\n**/obj\n"},
    {"elixir", "_build\ndeps\n"},
    {"laravel", "node_modules\n"},
};

bool isNodeTemplate(std::string_view name) {
  return name == "nodejs" || name == "nextjs" || name == "nuxtjs" || name == "node-ssr" || name == "vite" ||
         name == "spa-build";
}

bool isPythonTemplate(std::string_view name) {
  return name == "python-gunicorn" || name == "flask" || name == "fastapi" || name == "streamlit" ||
         name == "gradio";
}

}  // namespace

std::string dockerignoreFor(const Project& project) {
  std::string text(kCommon);
  std::optional<std::string_view> name = templateNameFor(project.type);
  if (!name) return text;
  if (isNodeTemplate(*name)) text += kNode;
  if (isPythonTemplate(*name)) text += kPython;
  for (const StackEntries& stack : kStacks) {
    if (stack.templateName == *name) text += stack.entries;
  }
  return text;
}

ProjectWrite<bool> writeDockerignore(const Project& project, const std::string& dir) {
  return createProjectFile(ProjectDir(dir), ".dockerignore", dockerignoreFor(project), 0644);
}

}  // namespace kest
