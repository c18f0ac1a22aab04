// Tab at the shell's prompt: the candidates a line so far leads to, and what Tab does with them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_table.h"
#include "shell/shell_completion.h"

namespace kest {
namespace {

using Words = std::vector<std::string>;

TEST(ShellCompletion, CandidatesComeFromTheCommandTableAndTheAppNames) {
  const Words apps = {"api", "web", "api-worker"};
  int appCalls = 0;
  AppNameSource appNames = [&]() -> const Words& {
    ++appCalls;
    return apps;
  };
  struct Case {
    std::string line;
    Words candidates;
    bool asksForApps;
  };
  const Case cases[] = {
      {"lo", {"login", "logout", "logs"}, false},
      {"kest-container lo", {"login", "logout", "logs"}, false},  // the program's name is passed over
      {"  LOGS", {}, false},                                      // names are typed as they are
      {"ls", {"ls"}, false},                                      // the shell's own aliases
      {"env ", {"list", "set", "unset"}, false},
      {"env l", {"list"}, false},
      {"logs -", {"--follow", "--help", "--lines", "--output"}, false},
      {"logs --f", {"--follow"}, false},
      {"logs ", {"api", "api-worker", "web"}, true},
      {"logs -n 5 a", {"api", "api-worker"}, true},  // a flag's value is no positional word
      {"logs -f w", {"web"}, true},
      {"logs api ", {}, false},  // the app's place is taken
      {"scale ", {}, false},     // the replicas come first
      {"scale 2 w", {"web"}, true},
      {"env list ", {"api", "api-worker", "web"}, true},
      {"apps -o ", {"json", "table"}, false},
      {"nope ", {}, false},
      {"apps ", {}, false},
  };
  for (const Case& c : cases) {
    appCalls = 0;
    EXPECT_EQ(shellCompletions(c.line, commandTable().root(), appNames), c.candidates)
        << "«" << c.line << "»";
    EXPECT_EQ(appCalls > 0, c.asksForApps) << "«" << c.line << "»";
  }
}

TEST(ShellCompletion, TabInsertsTheOneCandidateOrTheSharedHeadElseListsThem) {
  struct Case {
    std::string line;
    Words candidates;
    std::string insert;
    Words listed;
  };
  const Case cases[] = {
      {"logs a", {"api"}, "pi ", {}},
      {"logs api", {"api"}, " ", {}},
      {"lo", {"login", "logout", "logs"}, "g", {}},
      {"log", {"login", "logout", "logs"}, "", {"login", "logout", "logs"}},
      {"logs ", {"api", "web"}, "", {"api", "web"}},
      {"logs ", {"api", "api-worker"}, "api", {}},
      {"x", {}, "", {}},
  };
  for (const Case& c : cases) {
    CompletionStep step = completionStep(c.line, c.candidates);
    EXPECT_EQ(step.insert, c.insert) << "«" << c.line << "»";
    EXPECT_EQ(step.listed, c.listed) << "«" << c.line << "»";
  }
}

}  // namespace
}  // namespace kest
