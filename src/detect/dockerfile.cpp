/*
 * Renders the Dockerfile template that belongs to a project's type and saves it in the project.
 * generateDockerfile first asks whether the target may be written, then renderDockerfile looks the
 * type up in the table, fills the template's placeholders, and writeDockerfileText stores the
 * result. The AI path saves its text through that same last function, so both kinds of Dockerfile
 * get the same file handling.
 */
#include "detect/dockerfile.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "core/settings.h"
#include "detect/build_output.h"
#include "detect/embedded_templates.h"
#include "project/project_files.h"

namespace kest {
namespace {

// Which template file each type uses; types not listed have none.
struct TemplateChoice {
  // Compared exactly with Project::type, case included: "vite" finds nothing.
  std::string_view type;
  std::string_view templateName;
  std::string_view startCommand;  // pattern of {{start_command}}, with {{port}} inside
};

// Stacks may share a template. Django and Python both use python-gunicorn and differ only in the
// start command put into it.
constexpr TemplateChoice kTemplateChoices[] = {
    {"Next.js", "nextjs", ""},
    {"Nuxt.js", "nuxtjs", ""},
    {"SvelteKit", "node-ssr", ""},
    {"Remix", "node-ssr", ""},
    {"Astro", "node-ssr", ""},
    {"Vite", "vite", ""},
    {"React (CRA)", "spa-build", ""},
    {"Angular", "spa-build", ""},
    {"Node.js", "nodejs", ""},
    {"Django", "python-gunicorn", "gunicorn --bind 0.0.0.0:{{port}} config.wsgi:application"},
    {"Python", "python-gunicorn", "gunicorn --bind 0.0.0.0:{{port}} app:app"},
    {"Flask", "flask", ""},
    {"FastAPI", "fastapi", ""},
    {"Streamlit", "streamlit", ""},
    {"Gradio", "gradio", ""},
    {"Go", "go", ""},
    {"Rust", "rust", ""},
    {"Java (Maven)", "java-maven", ""},
    {"Java (Gradle)", "java-gradle", ""},
    {"Laravel", "laravel", ""},
    {"PHP", "php", ""},
    {"Ruby", "ruby", ""},
    {".NET", "dotnet", ""},
    {"Elixir", "elixir", ""},
    {"Static (Nginx)", "static-nginx", ""},
    {"Docker Compose", "docker-compose", ""},
};

std::optional<TemplateChoice> choiceFor(std::string_view type) {
  for (const TemplateChoice& choice : kTemplateChoices) {
    if (choice.type == type) return choice;
  }
  return std::nullopt;
}

// Replaces each {{name}} with its value in one pass (inserted text is not scanned again);
// an unknown name is kept as it is.
std::string fill(std::string_view text, const std::map<std::string_view, std::string>& values) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // For "EXPOSE {{port}}" with port 8080, open is 7 and close is 13; "EXPOSE " is copied, the name
  // port is looked up, 8080 is added and pos moves to 15. Without a further complete pair the loop
  // ends, and the remaining text, a lone "{{" included, is copied unchanged below.
  while (pos < text.size()) {
    size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    out.append(text, pos, open - pos);
    auto value = values.find(text.substr(open + 2, close - open - 2));
    if (value != values.end()) {
      out += value->second;
    } else {
      out.append(text, open, close + 2 - open);
    }
    pos = close + 2;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

}  // namespace

std::optional<std::string_view> templateNameFor(std::string_view type) {
  std::optional<TemplateChoice> choice = choiceFor(type);
  if (!choice) return std::nullopt;
  // The view stays valid after the local copy is gone, because it points at a string literal of
  // the table.
  return choice->templateName;
}

Result<std::string> renderDockerfile(const Project& project) {
  std::optional<TemplateChoice> choice = choiceFor(project.type);
  std::optional<std::string_view> text = choice ? embeddedTemplate(choice->templateName) : std::nullopt;
  // One test covers both an unlisted type and a name without an embedded template. Past it
  // `choice` is sure to be set, which the dereference below relies on.
  if (!text) return Error{"unsupported project type: " + project.type};

  const std::string port = std::to_string(project.port);
  // A folder from the project's files goes into a COPY line only when it is plain.
  const std::string buildOutput = isPlainBuildOutput(project.buildOutput)
                                      ? project.buildOutput
                                      : std::string(defaultBuildOutput(project.type));
  const std::map<std::string_view, std::string> values = {
      {"port", port},
      {"build_output", buildOutput},
      {"start_command", fill(choice->startCommand, {{"port", port}})},
      {"microsoft_registry_host", std::string(settings::kMicrosoftRegistryHost)},
  };
  return fill(*text, values);
}

WriteStatus generateDockerfile(const Project& project, const std::string& dir) {
  // A FIFO named Dockerfile is detected as one, but no Dockerfile: the refusal says why.
  if (auto refused = refusedWrite(ProjectDir(dir), "Dockerfile")) return *refused;
  Result<std::string> text = renderDockerfile(project);
  // A rendering error is recast as a write error, so callers handle a single error type; nothing
  // has been written at this point.
  if (!text) return ProjectWriteError{ProjectWriteError::Reason::Failed, "Dockerfile", text.error().message};
  return writeDockerfileText(dir, *text);
}

WriteStatus writeDockerfileText(const std::string& dir, std::string_view text) {
  return replaceProjectFile(ProjectDir(dir), "Dockerfile", text, 0644);
}

}  // namespace kest
