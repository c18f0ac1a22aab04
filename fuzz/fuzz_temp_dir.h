// A directory under /tmp for fuzz targets that read real files, removed at exit.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

struct FuzzTempDir {
  std::string path;

  explicit FuzzTempDir(const char* name) {
    std::string pattern = std::string("/tmp/kest-fuzz-") + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~FuzzTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  FuzzTempDir(const FuzzTempDir&) = delete;
  FuzzTempDir& operator=(const FuzzTempDir&) = delete;

  // Replaces the file `relative` (parent directories created) with `content`.
  std::string write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path file = std::filesystem::path(path) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) std::abort();
    return file.string();
  }
};
