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

bool excluded(const std::string& name) {
  if (name.starts_with(".")) return name != ".env.example";
  return name == "node_modules" || name == "vendor" || name == "__pycache__";
}

// Entries of the directory in byte order of their names, directories marked with "/" (a
// symbolic link counts as a file); empty when it cannot be listed.
std::vector<std::string> listEntries(const std::string& dir) {
  std::vector<std::pair<std::string, bool>> entries;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return {};
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || excluded(name)) continue;
    bool isDir = false;
    if (entry->d_type == DT_DIR) {
      isDir = true;
    } else if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.emplace_back(std::move(name), isDir);
  }
  ::closedir(stream);
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& [name, isDir] : entries) names.push_back(isDir ? name + "/" : name);
  return names;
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
  std::vector<std::string> entries = listEntries(ctx.path("."));
  if (!entries.empty()) {
    std::string listing;
    for (const auto& entry : entries) {
      if (!listing.empty()) listing += '\n';
      listing += entry;
    }
    items.push_back({"Directory: " + directoryName(ctx), std::move(listing)});
  }
  return items;
}

}  // namespace kest
