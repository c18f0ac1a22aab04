// The picture of the project sent with every question: a fixed list of project files (each
// cut to its first 3000 bytes) and a listing of the working directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ai/chat_transport.h"
#include "core/context.h"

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

// The first bytes of a regular file; nothing when it cannot be read. Opening never blocks
// (a FIFO of that name is not a file to wait on).
std::optional<std::string> readHead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string data;
    char buffer[4096];
    bool failed = false;
    while (data.size() < kMaxFileBytes) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = true;
        break;
      }
      if (n == 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    if (!failed) {
      if (data.size() > kMaxFileBytes) data.resize(kMaxFileBytes);
      content = std::move(data);
    }
  }
  ::close(fd);
  return content;
}

bool excluded(std::string_view name) {
  if (name.starts_with(".")) return name != ".env.example";
  return name == "node_modules" || name == "vendor" || name == "__pycache__";
}

// The entries of the directory in byte order of their names, one per line, directories
// marked with "/" (a symbolic link counts as a file); empty when it cannot be listed. The
// names are kept back to back in one buffer and sorted as views into it: a directory of
// 200,000 entries costs two allocations that grow, not 200,000 strings.
std::string listing(const std::string& dir) {
  struct Item {
    std::size_t offset;
    std::size_t size;
    bool isDir;
  };
  std::string names;
  std::vector<Item> items;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return {};
  while (dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || excluded(name)) continue;
    bool isDir = false;
    if (entry->d_type == DT_DIR) {
      isDir = true;
    } else if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::lstat((dir + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    items.push_back(Item{names.size(), name.size(), isDir});
    names.append(name);
  }
  ::closedir(stream);
  auto view = [&names](const Item& item) { return std::string_view(names).substr(item.offset, item.size); };
  // string_view compares bytes as unsigned, the order wanted.
  std::sort(items.begin(), items.end(), [&view](const Item& a, const Item& b) { return view(a) < view(b); });
  std::string text;
  text.reserve(names.size() + 2 * items.size());
  for (const Item& item : items) {
    if (!text.empty()) text += '\n';
    text += view(item);
    if (item.isDir) text += '/';
  }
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
  auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

std::vector<chatContext> collectChatContext(Context& ctx) {
  std::vector<chatContext> items;
  for (const char* name : kContextFiles) {
    if (auto content = readHead(ctx.path(name))) items.push_back({name, std::move(*content)});
  }
  std::string entries = listing(ctx.path("."));
  if (!entries.empty()) items.push_back({"Directory: " + directoryName(ctx), std::move(entries)});
  return items;
}

}  // namespace kest
