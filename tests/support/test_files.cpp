/*
 * Gives tests a scratch directory with its own random name, plus helpers that write, read and tidy
 * text.
 */
#include "test_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kest::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char templ[] = "/tmp/kest-test-XXXXXX";
  if (::mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests take permissions away to provoke failures; give them back so the tree can go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A directory gets its permissions back before the next increment opens it, so the walk can
  // enter what a test had locked.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // Links are passed over because the change would reach their target, perhaps outside the
      // tree.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::write(const std::string& relative, const std::string& content, unsigned mode) const {
  std::string full = file(relative);
  fs::create_directories(fs::path(full).parent_path());
  {
    // The block closes the stream, so the content is written out before the mode is set, even to
    // one that forbids writing.
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f << content;
  }
  ::chmod(full.c_str(), static_cast<mode_t>(mode));
  return full;
}

void writeLoggedInConfig(const std::string& home) {
  fs::create_directories(home + "/.kest");
  std::ofstream(home + "/.kest/config.json") << kLoggedInConfig;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string withoutSpinners(std::string text) {
  const std::string clear = "\r" + std::string(62, ' ') + "\r";
  // The search resumes at the same position after each erase: "a", a frame, the clearing sequence
  // and "b" become "ab". A clearing sequence with no frame before it matches too and is removed
  // alone.
  for (std::size_t at = text.find("\r  "); at != std::string::npos; at = text.find("\r  ", at)) {
    std::size_t end = text.find(clear, at);
    // A frame that was never cleared stays in the text.
    if (end == std::string::npos) break;
    text.erase(at, end + clear.size() - at);
  }
  return text;
}

}  // namespace kest::testing
