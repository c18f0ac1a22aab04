// The picture of the project sent with every question: a fixed list of project files (each
// cut to its first 3000 bytes) and a listing of the working directory.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ai/chat_transport.h"
#include "core/context.h"
#include "project/project_files.h"
#include "util/directory_walk.h"
#include "util/path.h"

namespace kest {
namespace {

constexpr std::size_t kMaxFileBytes = 3000;

constexpr std::array<const char*, 17> kContextFiles = {"Dockerfile",
                                                       "docker-compose.yml",
                                                       "docker-compose.yaml",
                                                       "package.json",
                                                       "requirements.txt",
                                                       "go.mod",
                                                       "Cargo.toml",
                                                       "composer.json",
                                                       "Gemfile",
                                                       "pom.xml",
                                                       ".kest.yml",
                                                       "next.config.js",
                                                       "next.config.mjs",
                                                       "next.config.ts",
                                                       "tsconfig.json",
                                                       "pyproject.toml",
                                                       "Procfile"};

bool excluded(std::string_view name) {
  if (name.starts_with(".")) return name != ".env.example";
  return name == "node_modules" || name == "vendor" || name == "__pycache__";
}

// Sort keys: eight name bytes read as one big-endian number, taken after the prefix that all
// names share (generated names such as "module-0000001.ts" differ only after it). Keys that
// differ order two names in one integer comparison; equal keys fall back to the bytes after them.
struct ListedName {
  std::uint64_t key;
  std::uint32_t offset;
  std::uint32_t size;
  bool isDir;
  bool isLink;  // a link the project reader does not follow
};

std::uint64_t keyAt(std::string_view name, std::size_t from) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t at = from + i;
    // Names hold no NUL byte, so the zero padding of a shorter name sorts it first.
    key = (key << 8) | (at < name.size() ? static_cast<unsigned char>(name[at]) : 0u);
  }
  return key;
}

// The entries of the directory in byte order of their names, one per line, directories
// marked with "/"; a link counts as a file while it stays inside the project and ends at a
// regular file, else it is shown as "name -> (link)". Empty when it cannot be listed. The
// names are kept back to back in one buffer and sorted as small records pointing into it: a
// directory of 200,000 entries costs a few growing buffers, not 200,000 strings.
std::string listing(const ProjectDir& project) {
  std::string names;
  std::vector<ListedName> items;
  std::size_t links = 0;
  DirectoryListing listing(project.fd());
  while (const std::optional<DirectoryEntry> entry = listing.next()) {
    const std::string_view name = entry->name();
    if (excluded(name)) continue;
    // The buffer's offsets are 32-bit: a listing beyond 4 GiB of names is cut there.
    if (names.size() + name.size() > UINT32_MAX) break;
    const EntryType type = entry->type();
    bool isLink = type == EntryType::Link;
    if (isLink && project.look(name) == ProjectEntry::File) isLink = false;
    if (isLink) ++links;
    items.push_back(ListedName{0, static_cast<std::uint32_t>(names.size()),
                               static_cast<std::uint32_t>(name.size()), type == EntryType::Directory,
                               isLink});
    names.append(name);
  }
  if (items.empty()) return {};

  auto view = [&names](const ListedName& item) {
    return std::string_view(names.data() + item.offset, item.size);
  };
  // The prefix shared by every name.
  std::string_view first = view(items.front());
  std::size_t shared = first.size();
  for (const ListedName& item : items) {
    std::string_view name = view(item);
    std::size_t n = 0;
    const std::size_t limit = std::min(shared, name.size());
    while (n < limit && name[n] == first[n]) ++n;
    shared = n;
    if (shared == 0) break;
  }
  for (ListedName& item : items) item.key = keyAt(view(item), shared);
  const std::size_t rest = shared + 8;
  // string_view compares bytes as unsigned, the order wanted.
  std::sort(items.begin(), items.end(), [&view, rest](const ListedName& a, const ListedName& b) {
    if (a.key != b.key) return a.key < b.key;
    std::string_view x = view(a), y = view(b);
    return x.substr(std::min(rest, x.size())) < y.substr(std::min(rest, y.size()));
  });

  static constexpr std::string_view kLinkMark = " -> (link)";
  std::string text;
  text.resize(names.size() + 2 * items.size() + links * kLinkMark.size());
  char* out = text.data();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The names are read in sorted order, so scattered through the buffer: fetch ahead.
    if (i + 8 < items.size()) __builtin_prefetch(names.data() + items[i + 8].offset);
    if (i > 0) *out++ = '\n';
    std::memcpy(out, names.data() + items[i].offset, items[i].size);
    out += items[i].size;
    if (items[i].isDir) *out++ = '/';
    if (items[i].isLink) {
      std::memcpy(out, kLinkMark.data(), kLinkMark.size());
      out += kLinkMark.size();
    }
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

// The last element of the working directory's absolute path ("/" for the root).
std::string directoryName(const Context& ctx) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = ctx.cwd.empty() ? fs::current_path(ec) : fs::absolute(ctx.cwd, ec);
  if (ec) path = ctx.cwd.empty() ? fs::path(".") : fs::path(ctx.cwd);
  path = path.lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return text;
  return std::string(baseName(text));
}

}  // namespace

std::vector<ChatContext> collectChatContext(Context& ctx) {
  std::vector<ChatContext> items;
  // Read through the project reader: a link out of the project, a FIFO or a file on /proc is
  // never read, so a cloned repository cannot send the user's own files with the question.
  const ProjectDir project(ctx.path("."));
  for (const char* name : kContextFiles) {
    if (auto content = project.readHead(name, kMaxFileBytes)) items.push_back({name, std::move(*content)});
  }
  std::string entries = listing(project);
  if (!entries.empty()) items.push_back({"Directory: " + directoryName(ctx), std::move(entries)});
  return items;
}

}  // namespace kest
