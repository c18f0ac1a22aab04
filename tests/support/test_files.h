// Files and directories of tests: a scratch directory that cleans up after itself, reading a
// file whole, and the spinner frames a test folds away before comparing printed text.
#pragma once
#include <string>

namespace kest::testing {

// A fresh directory under /tmp, removed with everything in it when the object goes away (also
// where a test took the owner's permissions away).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string file(const std::string& relative) const;
  // Writes a file (parent directories created) with the given mode; returns its full path.
  std::string write(const std::string& relative, const std::string& content, unsigned mode = 0644) const;

 private:
  std::string path_;
};

// The configuration file of a user logged in to the scripted service (FakeTransport's host).
inline constexpr const char* kLoggedInConfig = R"({"api_endpoint":"http://kest.test/api","token":"tok"})";
// Writes kLoggedInConfig as HOME/.kest/config.json (the directory created).
void writeLoggedInConfig(const std::string& home);

// The file's bytes; the empty text when it cannot be read.
std::string readFile(const std::string& path);

// `text` without the spinner's frames: each "\r  <frame>" up to the line-clearing sequence the
// spinner ends with, so what remains is what stays on the screen.
std::string withoutSpinners(std::string text);

}  // namespace kest::testing
