// The entry: build the process's context and run the command line.
#include <string>
#include <vector>

#include "cli/execute.h"
#include "cli/system_world.h"
#include "core/session.h"

int main(int argc, char** argv) {
  auto world = kest::makeSystemWorld();
  kest::Session session;
  std::vector<std::string> args(argv + 1, argv + argc);
  return kest::execute(kest::contextOf(*world), session, args);
}
