/*
 * Runs a cpp-httplib server on its own thread and funnels the routed methods into Impl::serve,
 * which records the request, looks up a handler by "METHOD path" and turns its ScriptedReply into
 * the response. Fixed replies and sequences are wrapped as handlers, so there is one lookup path.
 * One mutex guards the handlers, the recorded requests and the stop flag, which lets a test script
 * and inspect while the server runs. Destruction raises the flag first, to wake delayed replies,
 * and then stops and joins the thread.
 */
#include "loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kest::testing {
namespace {

bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Headers that cpp-httplib adds to a request itself; they were never sent by the client.
bool isServerAddedHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Escapes quotes and backslashes and drops control characters, so a"b becomes "a\"b" in quotes and
// a newline vanishes. That is enough for the 404 body to stay well-formed around an odd path.
std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalNoCase(key, name)) return value;
  }
  return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalNoCase(h.first, name); });
}

// Lives on the heap behind impl_, so the references and `this` captured by the routes, the thread
// and the body provider keep a stable address.
struct LoopbackServer::Impl {
  LoopbackServerOptions options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = -1;
  std::string error;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, Handler> handlers;  // "METHOD path" -> handler
  std::vector<RecordedRequest> requests;

  // Sleeps up to `duration` (capped); returns early when the server stops.
  void pause(std::chrono::milliseconds duration) {
    duration = std::min(duration, kMaxDelay);
    std::unique_lock<std::mutex> lock(mutex);
    // Waiting releases the mutex, so other requests are still recorded and scripts can still
    // change during a delay. The predicate also makes a pause that begins after the stop return at
    // once.
    stopped.wait_for(lock, duration, [&] { return stopping; });
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.target = req.target;
    recorded.path = req.path;
    // Taken from the raw target, so the query keeps its percent-encoding: "/a?q=x%20y" gives
    // "q=x%20y", and a bare "/a?" gives an empty query.
    if (auto q = req.target.find('?'); q != std::string::npos) recorded.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
      if (!isServerAddedHeader(name)) recorded.headers.emplace_back(name, value);
    }
    recorded.body = req.body;

    // The handler is copied out under the lock and called after it is released. A handler may thus
    // call requests() or on() on this same server without deadlocking, and replacing it meanwhile
    // does not disturb the running call.
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(recorded);
      auto it = handlers.find(req.method + " " + req.path);
      if (it != handlers.end()) handler = it->second;
    }
    ScriptedReply reply;
    if (handler) {
      reply = handler(recorded);
    } else {
      reply.status = 404;
      reply.body = R"({"status":"error","message":)" +
                   jsonQuoted("no reply scripted for " + req.method + " " + req.path) + "}";
    }

    if (reply.delay.count() > 0) pause(reply.delay);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.bodyStall.count() > 0) {
      // The provider runs after serve() has returned and `reply` is gone, so it shares ownership
      // of the body.
      auto body = std::make_shared<std::string>(reply.body);
      auto stall = reply.bodyStall;
      res.set_chunked_content_provider(reply.contentType,
                                       [this, body, stall](size_t, httplib::DataSink& sink) {
                                         // Integer division puts the odd byte in the second part:
                                         // a 5-byte body goes out as 2 bytes, the stall, then 3
                                         // bytes.
                                         size_t half = body->size() / 2;
                                         sink.write(body->data(), half);
                                         pause(stall);
                                         sink.write(body->data() + half, body->size() - half);
                                         sink.done();
                                         return true;
                                       });
    } else if (!reply.body.empty()) {
      res.set_content(reply.body, reply.contentType.c_str());
    }
  }
};

LoopbackServer::LoopbackServer() : LoopbackServer(LoopbackServerOptions{}) {}

LoopbackServer::LoopbackServer(LoopbackServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.options = std::move(options);
  if (!impl.options.certFile.empty() && !impl.options.keyFile.empty()) {
    impl.server =
        std::make_unique<httplib::SSLServer>(impl.options.certFile.c_str(), impl.options.keyFile.c_str());
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  // Returning here leaves port at -1 and the thread unstarted; started() reports false because
  // error is set.
  if (!impl.server->is_valid()) {
    impl.error = "server setup failed (certificate or key unreadable?)";
    return;
  }
  impl.server->set_keep_alive_max_count(1);
  // One handler serves every path, so matching is left to the map in serve(), which may be changed
  // while the server is running.
  auto route = [&impl](const httplib::Request& req, httplib::Response& res) { impl.serve(req, res); };
  impl.server->Get(".*", route);
  impl.server->Post(".*", route);
  impl.server->Put(".*", route);
  impl.server->Patch(".*", route);
  impl.server->Delete(".*", route);
  impl.server->Options(".*", route);

  // Binding happens before the thread starts, so the port is known, and a bind failure reported,
  // by the time the constructor returns.
  impl.port = impl.server->bind_to_any_port(impl.options.host);
  if (impl.port <= 0) {
    impl.error = "cannot bind to " + impl.options.host;
    return;
  }
  impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
  // stop() only acts on a running server: wait until the accept loop runs (bounded).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!impl.server->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!impl.server->is_running()) impl.error = "server did not start";
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Set under the mutex so that a pause() that has just tested the flag cannot miss the
    // notification and sleep out its full delay.
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  // There is no thread to stop when the constructor returned early on a setup or bind error.
  if (impl_->thread.joinable()) {
    impl_->server->stop();
    impl_->thread.join();
  }
}

bool LoopbackServer::started() const { return impl_->error.empty(); }
std::string LoopbackServer::error() const { return impl_->error; }
int LoopbackServer::port() const { return impl_->port; }
const std::string& LoopbackServer::host() const { return impl_->options.host; }

std::string LoopbackServer::url() const {
  // The same test as in the constructor: one file without the other means plain HTTP.
  bool tls = !impl_->options.certFile.empty() && !impl_->options.keyFile.empty();
  return std::string(tls ? "https://" : "http://") + impl_->options.host + ":" + std::to_string(impl_->port);
}

void LoopbackServer::on(const std::string& method, const std::string& path, ScriptedReply reply) {
  on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void LoopbackServer::onSequence(const std::string& method, const std::string& path,
                                std::vector<ScriptedReply> replies) {
  // Has its own mutex because serve() calls handlers outside the server's lock, and concurrent
  // requests would otherwise race on `next`.
  struct Sequence {
    std::mutex mutex;
    std::vector<ScriptedReply> replies;
    size_t next = 0;
  };
  auto state = std::make_shared<Sequence>();
  state->replies = std::move(replies);
  on(method, path, [state](const RecordedRequest&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    // An empty list answers with a default reply, status 200 and no body; it also keeps size() - 1
    // below from wrapping around.
    if (state->replies.empty()) return ScriptedReply{};
    // With two replies, the requests get indexes 0, 1, 1 and so on: `next` keeps growing while the
    // index stays at the last one.
    ScriptedReply reply = state->replies[std::min(state->next, state->replies.size() - 1)];
    ++state->next;
    return reply;
  });
}

void LoopbackServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handlers[method + " " + path] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Returns a copy made under the lock, so the caller can walk it while further requests arrive.
  return impl_->requests;
}

size_t LoopbackServer::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests.size();
}

std::vector<RecordedRequest> LoopbackServer::requestsTo(const std::string& method,
                                                        const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->requests) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

}  // namespace kest::testing
