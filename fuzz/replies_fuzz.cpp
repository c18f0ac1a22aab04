// Reply decoding of every record: each command that talks to the service runs in-process
// against replies made of the fuzzer's bytes, and the record decoders read the same bytes
// directly. Input: one byte choosing the command (its top bit turns colour on), then parts
// separated by 0x1e: first what the user types at the prompts, then the reply bodies; each
// request takes the next body and the last one repeats. A body may open with a status, as
// "404 " (otherwise 200).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/envelope.h"
#include "api/records.h"
#include "cli/parse.h"
#include "core/session.h"
#include "deploy/monitor.h"
#include "deploy/plan.h"
#include "fake_context.h"
#include "fuzz_check.h"
#include "fuzz_temp_dir.h"
#include "update/release_digest.h"
#include "util/json_decode.h"

namespace {

struct Body {
  long status = 200;
  std::string text;
};

Body parseBody(std::string_view segment) {
  Body body;
  if (segment.size() >= 4 && segment[3] == ' ' && segment[0] >= '1' && segment[0] <= '5' &&
      segment[1] >= '0' && segment[1] <= '9' && segment[2] >= '0' && segment[2] <= '9') {
    body.status = (segment[0] - '0') * 100 + (segment[1] - '0') * 10 + (segment[2] - '0');
    segment.remove_prefix(4);
  }
  body.text = std::string(segment);
  return body;
}

// Answers request n with body n (the last body once they run out). A command that keeps
// asking is a fault: a reply must never make it loop.
class ReplayTransport : public kest::HttpTransport {
 public:
  static constexpr int kMaxRequests = 500;
  explicit ReplayTransport(std::vector<Body> bodies) : bodies_(std::move(bodies)) {}

  kest::Result<kest::HttpOutcome> exchange(const kest::HttpRequest&, kest::HttpReceiver& receiver) override {
    FUZZ_CHECK(++count_ <= kMaxRequests);
    const Body& body = bodies_[std::min(next_, bodies_.size() - 1)];
    if (next_ < bodies_.size()) ++next_;
    return kest::deliverReply(kest::HttpReply{body.status, body.text, std::nullopt}, receiver);
  }

 private:
  std::vector<Body> bodies_;
  size_t next_ = 0;
  int count_ = 0;
};

// Each command as its command line; the first byte of an input picks one (the order is kept so
// that the corpus keeps meaning the same commands).
const std::vector<std::vector<std::string>>& commands() {
  static const std::vector<std::vector<std::string>> all = {
      {"apps"},
      {"info", "web"},
      {"start", "web"},
      {"stop", "web"},
      {"restart", "web"},
      {"scale", "3", "web"},
      {"destroy", "web"},
      {"logs", "web"},
      {"status", "web"},
      {"terminal", "web"},
      {"env", "list", "web"},
      {"env", "set", "A=1", "B=2"},
      {"env", "unset", "A"},
      {"domain", "add", "shop.example.com", "web"},
      {"domain", "remove", "web"},
      {"open", "web"},
      {"ssl", "web"},
      {"plans"},
      {"upgrade", "web"},
      {"usage", "web"},
      {"balance"},
      {"topup", "100000"},
      {"topup"},
      {"whoami"},
      {"login", "--token", "tok"},
      {"analyze"},
      {"deploy"},
      {"push"},
  };
  return all;
}

// Decoders called on one body directly, whatever the command.
void decodeDirectly(const Body& body) {
  const nlohmann::json value = kest::decode::parse(body.text);
  (void)kest::decodeContainerApp(value);
  (void)kest::decodeContainerApps(value);
  (void)kest::decodeContainerAppOver(kest::ContainerApp{}, value);
  (void)kest::decodePlanInfos(value);
  // The envelope with its data kept, and with an app list read from its events.
  (void)kest::readEnvelope(body.text);
  kest::AppListReader apps(kest::AppRaw::Keep);
  (void)kest::readEnvelope(body.text, &apps);
  (void)apps.take();
  auto digest = kest::parseReleaseDigest(body.text);
  if (digest) FUZZ_CHECK(digest->size() == 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTempDir root("replies");
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto choice = static_cast<unsigned char>(input[0]);

  std::string_view rest = input.substr(1);
  size_t typedEnd = rest.find('\x1e');
  const std::string typed(rest.substr(0, typedEnd));
  rest = typedEnd == std::string_view::npos ? std::string_view() : rest.substr(typedEnd + 1);
  std::vector<Body> bodies;
  while (true) {
    size_t sep = rest.find('\x1e');
    bodies.push_back(parseBody(rest.substr(0, sep)));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  for (const Body& body : bodies) decodeDirectly(body);

  // The same logged-in user and project each time: a command may have rewritten them.
  root.write("home/.kest/config.json", R"({"api_endpoint":"http://kest.test/api","token":"tok"})");
  root.write("project/.kest.yml", "name: web\napp_id: a1\nport: 3000\n");
  root.write("project/Dockerfile", "FROM node:20-alpine\nEXPOSE 3000\n");

  kest::testing::FakeWorld world;
  world.env.vars["HOME"] = root.path + "/home";
  world.ctx.cwd = root.path + "/project";
  world.ctx.color = (choice & 0x80) != 0;
  world.ctx.http = std::make_shared<ReplayTransport>(std::move(bodies));
  world.term.input = typed;
  world.procs.paths["docker"] = "/usr/bin/docker";

  const auto& line = commands()[(choice & 0x7f) % commands().size()];
  kest::Session session;
  // Parsed, then the action called directly: an exception out of it reaches the fuzzer.
  kest::ParseResult parsed = kest::parseCommandLine(line, session);
  FUZZ_CHECK(parsed.kind == kest::ParseResult::Kind::Run);
  // How it ended does not matter: the fuzzer looks for crashes.
  (void)parsed.path.back()->action(world.ctx, session, parsed.words);
  return 0;
}
