// The built binary against a service whose every text field carries terminal escape sequences,
// control bytes and bidi overrides: whatever a command prints of them, nothing reaches the
// terminal that the terminal would act on. Piped (no colour) the output holds no ESC, BEL, NUL,
// C1 or bidi control at all; under a pseudo-terminal the only escape sequences are colours.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "run_binary.h"
#include "run_pty.h"

namespace kest {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using testing::ScriptedReply;
using testing::TempDir;

// Retitles the terminal, clears it, hides the cursor, writes the clipboard, then a NUL, a C1
// CSI asking the terminal to answer on standard input, and a right-to-left override.
const std::string kHostile = std::string("\x1b]0;pwned\x07\x1b[2J\x1b[?25l\x1b]52;c;cHduZWQ=\x07") +
                             std::string(1, '\0') +
                             "\xc2\x9b"
                             "6n\xe2\x80\xae"
                             "gpj.exe";
// How the start of kHostile reads once shown as text: proof that the field was printed.
constexpr std::string_view kShown = "\\x1b]0;pwned\\x07";

std::string hostile(const std::string& prefix) { return prefix + kHostile; }

ScriptedReply ok(const json& data) { return {200, json{{"status", "Success"}, {"data", data}}.dump()}; }

json hostileApp(const std::string& id) {
  return {{"id", id},
          {"name", hostile("web")},
          {"slug", hostile("web")},
          {"state", hostile("running")},
          {"image", hostile("img")},
          {"image_tag", hostile("tag")},
          {"external_url", hostile("https://web.kest.test/")},
          {"plan", {{"name", hostile("plan")}, {"cpu", 500}, {"memory", 512}}},
          {"port", 8080},
          {"replicas", 1}};
}

std::string sse(const std::vector<std::string>& pieces) {
  std::string body;
  for (const std::string& piece : pieces) {
    body += "data: " + json{{"choices", {{{"delta", {{"content", piece}}}}}}}.dump() + "\n\n";
  }
  return body + "data: [DONE]\n\n";
}

struct HostileCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(LoopbackServer&)> script;
  std::string prompt;  // a question the command asks, answered "n"; empty when none
};

std::vector<HostileCase> hostileCases() {
  auto listApps = [](LoopbackServer& s) {
    s.on("GET", "/container-apps", ok(json::array({hostileApp("a1")})));
  };
  return {
      {"apps", {"apps"}, listApps, ""},
      {"info", {"info", "web"}, listApps, ""},
      {"logs",
       {"logs", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("GET", "/container-apps/a1/logs",
              ok({{"logs", hostile("boot ") + "\n\x1b[31mred\x1b[0m\r\n" + hostile("end ")}}));
       },
       ""},
      {"status",
       {"status", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("GET", "/container-apps/a1/metrics",
              ok({{"cpu_percent", 5}, {"pods", {{{"name", hostile("pod")}, {"type", hostile("app")}}}}}));
       },
       ""},
      {"ssl",
       {"ssl", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("GET", "/container-apps/a1/ssl-status",
              ok({{"domain", hostile("d")},
                  {"has_ssl", false},
                  {"status", "pending"},
                  {"challenge_reason", hostile("why")}}));
       },
       "[Y/n]: "},
      {"usage",
       {"usage", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("GET", "/container-apps/a1/billing",
              ok({{"total_spent", 1000},
                  {"current_plan", hostile("now")},
                  {"original_plan", hostile("was")},
                  {"data", {{{"period_start", hostile("")}, {"period_end", hostile("")}, {"amount", 1}}}}}));
       },
       ""},
      {"plans",
       {"plans"},
       [](LoopbackServer& s) {
         s.on("GET", "/container-app-plans",
              ok({{{"id", 1}, {"name", hostile("Starter")}, {"slug", hostile("app")}, {"cpu", 500}}}));
       },
       ""},
      {"env list",
       {"env", "list", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("GET", "/container-apps/a1",
              ok({{"id", "a1"}, {"env_vars", {{hostile("KEY"), hostile("value")}}}}));
       },
       ""},
      {"whoami",
       {"whoami"},
       [](LoopbackServer& s) {
         s.on("GET", "/user",
              ok({{"name", hostile("An")}, {"email", hostile("an@")}, {"account", {{"balance", 1}}}}));
       },
       ""},
      {"balance (a server error's body)",
       {"balance"},
       [](LoopbackServer& s) {
         s.on("GET", "/user", ScriptedReply{500, hostile("<h1>down</h1>"), "text/html"});
       },
       ""},
      {"apps (an API error's message)",
       {"apps"},
       [](LoopbackServer& s) {
         s.on("GET", "/container-apps", ScriptedReply{400, json{{"message", hostile("bad")}}.dump()});
       },
       ""},
      {"scale (a validation error's message)",
       {"scale", "2", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("POST", "/container-apps/a1/scale",
              ScriptedReply{422, json{{"message", hostile("no")}}.dump()});
       },
       ""},
      {"domain add",
       {"domain", "add", "shop.example", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("PUT", "/container-apps/a1", ok(json::object()));
       },
       ""},
      {"terminal",
       {"terminal", "web"},
       [=](LoopbackServer& s) {
         listApps(s);
         s.on("POST", "/container-apps/a1/terminal",
              ok({{"ws_url", hostile("wss://")}, {"pod", hostile("pod")}}));
       },
       ""},
      {"chat one question",
       {"chat", "xin chào"},
       [](LoopbackServer& s) {
         // The answer's sequences arrive split between events.
         s.on("POST", "/container-apps/ai-chat",
              ScriptedReply{200,
                            sse({"Trả lời: \x1b", "]0;pwned\x07\x1b[2J\x1b",
                                 "[?25l\xc2\x9b"
                                 "6n",
                                 kHostile}),
                            "text/event-stream"});
       },
       ""},
      {"deploy",
       {"deploy", "-i", "nginx", "--plan", "app-05x", "--name", "web"},
       [](LoopbackServer& s) {
         s.on("GET", "/container-app-plans",
              ok({{{"id", "p1"}, {"name", hostile("Starter")}, {"slug", "app-05x"}, {"price_hourly", 120}}}));
         json created = hostileApp("a9");
         created["state"] = "deploying";
         s.on("POST", "/container-apps", ok(created));
         json running = hostileApp("a9");
         running["state"] = "running";
         s.on("GET", "/container-apps/a9", ok(running));
       },
       ""},
  };
}

bool isSgrAt(std::string_view out, std::size_t pos) {
  if (out.substr(pos, 2) != "\x1b[") return false;
  for (std::size_t i = pos + 2; i < out.size(); ++i) {
    if (out[i] == 'm') return true;
    if ((out[i] < '0' || out[i] > '9') && out[i] != ';') return false;
  }
  return false;
}

// What in `out` a terminal would act on, one description per finding; empty when nothing.
// Line feeds, tabs and carriage returns are the tool's own (the deploy monitor, the terminal's
// line ends); with `sgrAllowed` an ESC may start a colour sequence and nothing else.
std::vector<std::string> terminalEffects(std::string_view out, bool sgrAllowed) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
    const auto third = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0;
    if (c == 0x1b) {
      if (!(sgrAllowed && isSgrAt(out, i))) found.push_back("ESC at " + std::to_string(i));
    } else if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) {
      found.push_back("control " + std::to_string(c) + " at " + std::to_string(i));
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      found.push_back("C1 control at " + std::to_string(i));
    } else if ((c == 0xe2 && next == 0x80 &&
                (third == 0x8e || third == 0x8f || (third >= 0xaa && third <= 0xae))) ||
               (c == 0xe2 && next == 0x81 && third >= 0xa6 && third <= 0xa9) || (c == 0xd8 && next == 0x9c)) {
      found.push_back("bidi control at " + std::to_string(i));
    }
  }
  return found;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + "; ";
  return out;
}

class HostileOutput : public ::testing::Test {
 protected:
  // A logged-in user whose configuration points at `server`; no docker on PATH.
  testing::EnvMap environment(const LoopbackServer& server) {
    home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(","token":"tok"})", 0600);
    testing::EnvMap env = testing::baseEnvironment(home.path());
    env["PATH"] = project.path();
    return env;
  }

  TempDir home;
  TempDir project;
};

TEST_F(HostileOutput, PipedOutputWithNoColorHoldsNothingATerminalActsOn) {
  for (const HostileCase& c : hostileCases()) {
    LoopbackServer server;
    ASSERT_TRUE(server.started()) << server.error();
    c.script(server);
    testing::EnvMap env = environment(server);
    env["NO_COLOR"] = "1";
    testing::RunResult r = testing::runBinary(c.args, env, c.prompt.empty() ? "" : "n\n", project.path());
    ASSERT_TRUE(r.started) << c.name << ": " << r.err;
    EXPECT_FALSE(r.timedOut) << c.name;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(kShown), std::string::npos) << c.name << " printed no hostile field:\n" << all;
    const std::vector<std::string> effects = terminalEffects(all, false);
    EXPECT_TRUE(effects.empty()) << c.name << ": " << joined(effects) << "\n" << all;
  }
}

TEST_F(HostileOutput, AtATerminalOnlyColourSequencesAreSent) {
  for (const HostileCase& c : hostileCases()) {
    LoopbackServer server;
    ASSERT_TRUE(server.started()) << server.error();
    c.script(server);
    testing::PtyOptions o;
    o.args = c.args;
    o.env = environment(server);
    o.env["TERM"] = "xterm-256color";
    o.cwd = project.path();
    o.columns = 200;
    if (!c.prompt.empty()) o.steps = {{c.prompt, "n\n"}};
    testing::PtyResult r = testing::runInPty(o);
    ASSERT_TRUE(r.started) << c.name << ": " << r.error;
    EXPECT_FALSE(r.timedOut) << c.name << ": " << r.error;
    EXPECT_NE(r.output.find(kShown), std::string::npos) << c.name << " printed no hostile field:\n"
                                                        << r.output;
    // Colour is on here: the tool's own colours may be there, none of the service's sequences.
    for (std::string_view sequence : {"\x1b]", "\x1b[2J", "\x1b[?25l", "\x07"}) {
      EXPECT_EQ(r.output.find(sequence), std::string::npos)
          << c.name << ": " << testing::withUnixLineEnds(r.output);
    }
    const std::vector<std::string> effects = terminalEffects(r.output, true);
    EXPECT_TRUE(effects.empty()) << c.name << ": " << joined(effects) << "\n" << r.output;
  }
}

}  // namespace
}  // namespace kest
