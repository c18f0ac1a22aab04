// The temporary file a download is written to.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"
#include "util/fd.h"

namespace kest {

class Environment;

// The system's temporary directory: TMPDIR when set and not empty, else /tmp.
std::string tempDirectory(const Environment& env);

// A new file with a unique name, open for writing, removed when the object goes away unless
// it was moved elsewhere or is to be kept.
class TempFile {
 public:
  // Creates "<dir>/<prefix><random>" with mode 0600.
  static Result<TempFile> create(const std::string& dir, std::string_view prefix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }
  // Writes the whole piece; the error names the path.
  Status write(std::string_view piece);
  // Closes the file (a failed close is a failed write).
  Status close();
  // The file is no longer under its name (renamed away): nothing to remove.
  void released() { remove_ = false; }
  // The file stays where it is (the user is told to copy it by hand).
  void keep() { remove_ = false; }

 private:
  TempFile(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  Fd fd_;
  bool remove_ = true;
};

}  // namespace kest
