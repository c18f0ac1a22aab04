// What the tool's reference texts share: how it ends, what it reads from the environment and
// which files it keeps. The root's help and the manual pages print these lists; each is written
// here once.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct ReferenceEntry {
  std::string name;  // "0", "KEST_TOKEN", "~/.kest/config.json"
  std::string text;  // what it means, in the tool's own words
};

// The fixed exit statuses (0, 1, 2, 4), in order.
const std::vector<ReferenceEntry>& exitStatuses();

// The statuses passed on from elsewhere (a remote command, a signal): the line after the fixed
// ones.
const ReferenceEntry& passedOnStatus();

// The environment variables the tool reads.
const std::vector<ReferenceEntry>& environmentVariables();

// The files the tool reads or writes.
const std::vector<ReferenceEntry>& toolFiles();

}  // namespace kest
