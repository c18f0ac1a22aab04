// A compact picture of a project directory for the AI analysis: a listing plus the first part
// of the manifests and entry points that reveal a stack.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// One entry of the picture: a file name relative to the scanned directory (or a directory
// summary "src/ (a, b)"), and the first bytes of the file's content or the empty text.
struct FileRecord {
  std::string name;
  std::string content;

  bool operator==(const FileRecord&) const = default;
};

// The names whose content is sent (compared exactly, case-sensitive).
inline constexpr std::array<std::string_view, 29> kImportantFiles = {
    "package.json",
    "requirements.txt",
    "pyproject.toml",
    "go.mod",
    "Cargo.toml",
    "composer.json",
    "Gemfile",
    "mix.exs",
    "pom.xml",
    "build.gradle",
    "Makefile",
    "Procfile",
    "docker-compose.yml",
    "docker-compose.yaml",
    ".env.example",
    "app.py",
    "main.py",
    "server.js",
    "index.js",
    "main.go",
    "next.config.js",
    "next.config.mjs",
    "next.config.ts",
    "nuxt.config.ts",
    "vite.config.ts",
    "angular.json",
    "tsconfig.json",
    "tailwind.config.js",
    "tailwind.config.ts",
};

inline constexpr std::size_t kMaxContentBytes = 3000;  // content sent per file
inline constexpr std::size_t kMaxRecords = 50;         // the scan stops once this many are collected
inline constexpr std::size_t kSummaryNames = 20;       // names shown in a directory summary

bool isImportantFile(std::string_view name);
// Names left out at the top level of the scan: hidden names and build or dependency folders.
bool isSkippedName(std::string_view name);

// The picture of `dir`, in ascending byte order of the names; empty when the directory cannot
// be listed. Never fails, never follows a link into a directory, never blocks on a FIFO. Files
// are read through the project reader: a link that leaves the project or ends at anything but
// a regular file is named "name -> (link)" and not read, nothing on /proc is read.
std::vector<FileRecord> collectProjectFiles(const std::string& dir);

}  // namespace kest
