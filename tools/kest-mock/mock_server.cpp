#include "mock_server.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kest::mock {
namespace {

constexpr size_t kMaxBody = 8 * 1024 * 1024;

MockRequest toMockRequest(const httplib::Request& req) {
  MockRequest request;
  request.method = req.method;
  request.path = req.path;
  for (const auto& [key, value] : req.params) request.query.emplace_back(key, value);
  for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
  request.body = req.body;
  return request;
}

}  // namespace

struct MockServer::Impl {
  MockService& service;
  int chunkPauseMs;
  LogSink log;
  httplib::Server server;

  std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  bool serving = false;

  Impl(MockService& s, int pause, LogSink sink) : service(s), chunkPauseMs(pause), log(std::move(sink)) {}

  // Waits between two pieces of a stream; false when the server is stopping.
  bool pause() {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns the predicate's value, so a plain timeout gives false and the negation
    // reports that the stream may go on.
    return !stopping.wait_for(lock, std::chrono::milliseconds(chunkPauseMs), [&] { return stopped; });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    MockReply reply = service.handle(toMockRequest(req));
    if (log) log(req.method + " " + req.path + " " + std::to_string(reply.status));
    res.status = reply.status;
    if (reply.streamChunks.empty()) {
      res.set_content(reply.body, reply.contentType.c_str());
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    // The provider runs after this function has returned, so the lambda has to own the chunks; a
    // reference to the local reply would dangle.
    auto chunks = std::make_shared<std::vector<std::string>>(std::move(reply.streamChunks));
    res.set_chunked_content_provider(reply.contentType, [this, chunks](size_t, httplib::DataSink& sink) {
      for (size_t i = 0; i < chunks->size(); ++i) {
        // The first piece goes out at once. A stop during a pause leaves the loop but still
        // reaches done(), so the client sees a properly ended, shorter stream; a failed write
        // returns false and abandons the connection instead.
        if (i > 0 && !pause()) break;
        if (!sink.is_writable() || !sink.write((*chunks)[i].data(), (*chunks)[i].size())) return false;
      }
      sink.done();
      return true;
    });
  }
};

MockServer::MockServer(MockService& service, int chunkPauseMs, LogSink log)
    : impl_(std::make_unique<Impl>(service, chunkPauseMs, std::move(log))) {
  Impl& impl = *impl_;
  // httplib's default SO_REUSEPORT would let a second emulator share a port with a running one
  // (each getting some of the connections); SO_REUSEADDR alone refuses a port in use.
  impl.server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A reply's head and body are two writes: without TCP_NODELAY the body waits for the
  // client's delayed acknowledgement of the head (about 40 ms). Set on the listening socket,
  // which every accepted connection inherits it from.
  impl.server.set_tcp_nodelay(true);
  impl.server.set_keep_alive_timeout(1);  // so stopping never waits long on an idle client
  impl.server.set_payload_max_length(kMaxBody);
  auto route = [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve(req, res); };
  impl.server.Get(".*", route);
  impl.server.Post(".*", route);
  impl.server.Put(".*", route);
  impl.server.Patch(".*", route);
  impl.server.Delete(".*", route);
  impl.server.Options(".*", route);
}

// Only asks the server to end. A serve() running in another thread still uses impl_ on its way
// out, so that thread must be joined before destruction.
MockServer::~MockServer() { stop(); }

Result<int> MockServer::bind(int port) {
  if (port == 0) {
    int bound = impl_->server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return Error{"cannot bind to 127.0.0.1"};
    return bound;
  }
  if (!impl_->server.bind_to_port("127.0.0.1", port)) {
    return Error{"cannot bind to 127.0.0.1:" + std::to_string(port)};
  }
  return port;
}

bool MockServer::serve() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A stop that came first counts as a normal end, so the listener is never started.
    if (impl_->stopped) return true;
    impl_->serving = true;
  }
  bool ok = impl_->server.listen_after_bind();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->serving = false;
  return ok || impl_->stopped;
}

void MockServer::stop() {
  bool serving;
  {
    // Setting the flag under the mutex keeps a stream from checking it and then missing the
    // notification.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopped = true;
    serving = impl_->serving;
  }
  impl_->stopping.notify_all();
  // httplib ignores stop() until its accept loop runs: a stop right after serve() began waits
  // for that (bounded).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (serving && !impl_->server.is_running() && std::chrono::steady_clock::now() < deadline) {
    // Sleep without the lock, since serve() needs it to clear the flag. Re-reading the flag ends
    // the wait early when listening failed and the server will never be running.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    serving = impl_->serving;
  }
  impl_->server.stop();
}

}  // namespace kest::mock
