/*
 * Scans the template list in order for an exact, case-sensitive name; an unknown name gives
 * nullopt.
 */
#include "detect/embedded_templates.h"

namespace kest {

std::optional<std::string_view> embeddedTemplate(std::string_view name) {
  for (const EmbeddedTemplate& t : embeddedTemplates()) {
    if (t.name == name) return t.text;
  }
  return std::nullopt;
}

}  // namespace kest
