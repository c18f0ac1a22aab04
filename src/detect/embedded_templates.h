// The Dockerfile templates, kept as files in src/detect/templates and compiled in as data by
// cmake/embed_templates.cmake (one raw string literal per file, byte for byte).
#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace kest {

struct EmbeddedTemplate {
  std::string_view name;  // the file name without ".Dockerfile"
  std::string_view text;
};

// Every template, sorted by name. Defined in the generated source.
std::span<const EmbeddedTemplate> embeddedTemplates();

std::optional<std::string_view> embeddedTemplate(std::string_view name);

}  // namespace kest
