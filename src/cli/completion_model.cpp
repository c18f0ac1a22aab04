#include "cli/completion_model.h"

namespace kest::completion {
namespace {

void collect(const CommandSpec& command, const std::string& path, std::vector<Node>& out) {
  out.push_back({path, &command});
  for (const auto& child : command.children) collect(child, childPath(path, child), out);
}

}  // namespace

std::vector<Node> nodes(const CommandSpec& root) {
  std::vector<Node> out;
  collect(root, "", out);
  return out;
}

std::string childPath(const std::string& path, const CommandSpec& child) {
  return path.empty() ? child.name() : path + " " + child.name();
}

std::vector<Flag> flags(const CommandSpec& command) {
  std::vector<Flag> out;
  out.push_back({'h', "help", "help for " + command.name(), false, ""});
  for (const auto& f : command.flags) out.push_back({f.shortName, f.longName, f.help, true, ""});
  const FlagSpec& output = outputFlag();
  out.push_back({output.shortName, output.longName, output.help, true, "table json"});
  return out;
}

std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string childNames(const CommandSpec& command) {
  std::string out;
  for (const auto& child : command.children) out += (out.empty() ? "" : " ") + child.name();
  return out;
}

std::string childAliases(const CommandSpec& command) {
  std::string out;
  for (const auto& child : command.children)
    for (const auto& alias : child.aliases) out += (out.empty() ? "" : " ") + alias;
  return out;
}

}  // namespace kest::completion
