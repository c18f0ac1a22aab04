// One detection's view of a project directory, opened once and looked into through the project
// reader (a link out of the project counts as absent and is never read); each file is read at
// most once however many rules look into it, so detection stays cheap in a large tree.
#pragma once
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "project/project_files.h"

namespace kest {

class MarkerFiles {
 public:
  explicit MarkerFiles(std::string dir) : dir_(std::move(dir)) {}

  const std::string& dir() const { return dir_.dir(); }

  bool exists(std::string_view name) const;
  // True when any of the names exists, tested in the order given.
  bool existsAny(std::initializer_list<std::string_view> names) const;

  // The file's content, or nothing when it cannot be read; read on the first request only.
  const std::optional<std::string>& text(std::string_view name);
  // True when the file's content, lower-cased, holds the lower-cased word.
  bool mentions(std::string_view name, std::string_view word);

 private:
  ProjectDir dir_;
  std::map<std::string, std::optional<std::string>, std::less<>> texts_;
  std::map<std::string, std::optional<std::string>, std::less<>> lowered_;
};

}  // namespace kest
