// A large `apps` reply for the big-reply benchmark, and a loopback server that sends it.
//
//   kest-bench-big-reply generate FILE MEGABYTES   writes an envelope whose data is a list of
//                                                  apps (records as kest-mock writes them) of
//                                                  about that many megabytes (10^6 bytes)
//   kest-bench-big-reply serve FILE                answers every GET with FILE over plain HTTP;
//                                                  prints "listening on http://127.0.0.1:PORT"
//                                                  once it accepts connections
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace {

// One app as the service describes it, every member the tool reads and the ones it does not.
std::string appRecord(long n) {
  return fmt::format(
      R"({{"id":"9d0c1a2b-{:04x}-4c3d-8e9f-{:012x}","name":"app-{}","slug":"app-{}-x7k2","state":"{}",)"
      R"("image":"registry.kest.cloud/u1234/app-{}","image_tag":"latest","port":8080,"replicas":1,)"
      R"("external_url":"https://app-{}-x7k2.kest.app","custom_domain":null,"source_type":"registry",)"
      R"("billing_cycle":"hourly","container_app_plan_id":"plan-standard","plan":{{"id":"plan-standard",)"
      R"("name":"Standard","slug":"app-1x","cpu":1000,"memory":1024,"storage":10,"price_hourly":250}},)"
      R"("env_vars":{{"NODE_ENV":"production","PORT":"8080"}},"is_in_trial":false,)"
      R"("trial_ends_at":"2026-01-08T08:30:00Z","created_at":"2026-01-01T08:30:00Z",)"
      R"("updated_at":"2026-01-02T09:15:00Z"}})",
      n % 65536, n, n, n, n % 3 != 0 ? "running" : "stopped", n, n);
}

int generate(const char* path, long megabytes) {
  const long target = megabytes * 1'000'000;
  std::ofstream out(path, std::ios::binary);
  out << R"({"status":"success","message":"","data":[)";
  long size = 0;
  long count = 0;
  const std::string tail =
      R"(],"meta":{"current_page":1,"from":1,"last_page":1,"per_page":0,"to":0,"total":0}})";
  while (true) {
    const std::string record = appRecord(count);
    if (size + static_cast<long>(record.size()) + 200 > target) break;
    if (count > 0) out << ',';
    out << record;
    size += static_cast<long>(record.size()) + 1;
    ++count;
  }
  out << tail;
  if (!out) {
    std::fprintf(stderr, "kest-bench-big-reply: cannot write %s\n", path);
    return 1;
  }
  std::printf("%ld\n", count);
  return 0;
}

int serve(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream body;
  body << file.rdbuf();
  const std::string reply = body.str();
  if (reply.empty()) {
    std::fprintf(stderr, "kest-bench-big-reply: cannot read %s\n", path);
    return 1;
  }
  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(reply, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "generate") return generate(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::string(argv[1]) == "serve") return serve(argv[2]);
  std::fprintf(stderr, "usage: kest-bench-big-reply generate FILE MEGABYTES | serve FILE\n");
  return 2;
}
