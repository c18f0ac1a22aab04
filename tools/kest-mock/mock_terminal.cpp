#include "mock_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "mock_terminal_program.h"

namespace kest::mock {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
// The one stream type the session code (Beast's HTTP and WebSocket) is compiled for: a plain
// connection's TCP socket, or the local end of a TLS connection's relay (relayTls). A bare
// socket: the WebSocket keeps its own time limits, and the two waits that need one more (the
// request, the TLS handshake) race a timer.
using SessionStream = asio::generic::stream_protocol::socket;
using TlsStream = asio::ssl::stream<tcp::socket>;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

constexpr auto kRequestLimit = 10s;
constexpr auto kAppCheckEvery = 100ms;
constexpr auto kReapLimit = 2s;
// How long a TLS connection's closing exchange may take once its session has ended.
constexpr auto kTlsCloseLimit = 2s;

// Turns a failed await into a value in `ec` instead of an exception. The caller must test `ec`
// afterwards, and it must outlive the operation because the token refers to it.
auto withCode(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

}  // namespace

struct TerminalServer::Impl {
  LogSink log;
  asio::io_context io;
  // Built from `io`, so it must stay declared after it.
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  // Not owned: the service must live until the serving thread has ended.
  MockService* service = nullptr;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // Counts connections from accept to close, including those still in the handshake or being
  // refused; stop() waits for zero.
  std::atomic<int> sessions{0};
  int port = 0;

  std::mutex childrenMutex;
  // stop() kills and reaps whatever is left here after the thread has ended.
  std::set<pid_t> children;  // started and not yet reaped

  void note(const std::string& line) {
    if (log) log(line);
  }

  void track(pid_t pid) {
    std::lock_guard<std::mutex> lock(childrenMutex);
    children.insert(pid);
  }

  // Waits for the child (its output has ended or it was killed), killing its group when it
  // does not end by itself in time; the exit status the session reports.
  asio::awaitable<int> reap(pid_t pid) {
    int status = 0;
    asio::steady_timer timer(io);
    auto deadline = std::chrono::steady_clock::now() + kReapLimit;
    pid_t done = 0;
    // Polls every 10 ms instead of blocking, because a blocking wait would halt the other sessions
    // on this thread.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      timer.expires_after(10ms);
      error_code ignored;
      co_await timer.async_wait(withCode(ignored));
    }
    // Zero means the deadline passed with the child still running. SIGKILL cannot be caught, so
    // the blocking wait that follows is normally short.
    if (done == 0) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    {
      std::lock_guard<std::mutex> lock(childrenMutex);
      children.erase(pid);
    }
    if (WIFEXITED(status)) co_return WEXITSTATUS(status);
    // Follows the shell's convention: a program ended by SIGKILL (9) reports 137.
    if (WIFSIGNALED(status)) co_return 128 + WTERMSIG(status);
    co_return 1;
  }

  // One session: output frames from the program, input frames and resizes to it, the exit
  // message and a close at the end. Ends early (exit 1) when the app stops or is destroyed.
  asio::awaitable<void> runSession(websocket::stream<SessionStream>& ws, const std::string& appId,
                                   const TerminalAdmission& admission) {
    beast::flat_buffer buffer;
    error_code ec;
    co_await ws.async_read(buffer, withCode(ec));
    if (ec) co_return;
    std::string first = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    bool firstIsText = !ws.got_binary();
    nlohmann::json control = firstIsText ? nlohmann::json::parse(first, nullptr, false) : nlohmann::json();

    winsize size{24, 80, 0, 0};
    auto readSize = [](const nlohmann::json& message, winsize& into) {
      if (!message.is_object() || message.value("type", "") != "resize") return false;
      int cols = message.value("cols", 0), rows = message.value("rows", 0);
      if (cols < 1 || rows < 1 || cols > 1000 || rows > 1000) return false;
      into.ws_col = static_cast<unsigned short>(cols);
      into.ws_row = static_cast<unsigned short>(rows);
      return true;
    };
    Child child;
    if (control.is_object() && control.value("type", "") == "exec" && control.contains("command") &&
        control["command"].is_string()) {
      child = startCommand(admission.launch, control["command"].get<std::string>());
    } else {
      readSize(control, size);
      child = startShell(admission.launch, size);
    }
    if (child.pid < 0) {
      co_await ws.async_write(asio::buffer(std::string(R"({"type":"exit","code":127})")), withCode(ec));
      co_await ws.async_close(websocket::close_code::normal, withCode(ec));
      co_return;
    }
    track(child.pid);
    asio::posix::stream_descriptor output(io, child.output);
    if (child.pty && !firstIsText) asio::write(output, asio::buffer(first), ec);

    bool appGone = false;
    bool clientGone = false;
    bool done = false;
    bool reaped = false;

    auto pumpOutput = [&]() -> asio::awaitable<void> {
      char chunk[8192];
      while (true) {
        error_code rec;
        std::size_t n = co_await output.async_read_some(asio::buffer(chunk), withCode(rec));
        if (rec) break;  // end of output (EIO on a pty whose shell has gone), or cancelled
        if (clientGone) continue;
        ws.binary(true);
        error_code wec;
        co_await ws.async_write(asio::buffer(chunk, n), withCode(wec));
        if (wec) clientGone = true;
      }
      int status = co_await reap(child.pid);
      reaped = true;
      if (appGone) status = 1;
      done = true;
      if (!clientGone) {
        error_code wec;
        ws.text(true);
        std::string exit = nlohmann::json{{"type", "exit"}, {"code", status}}.dump();
        co_await ws.async_write(asio::buffer(exit), withCode(wec));
        if (!wec) co_await ws.async_close(websocket::close_code::normal, withCode(wec));
      }
    };
    auto pumpInput = [&]() -> asio::awaitable<void> {
      beast::flat_buffer in;
      while (true) {
        error_code rec;
        co_await ws.async_read(in, withCode(rec));
        if (rec) break;
        if (ws.got_binary()) {
          if (child.pty && !done) asio::write(output, in.data(), rec);
        } else {
          winsize next = size;
          if (child.pty &&
              readSize(nlohmann::json::parse(beast::buffers_to_string(in.data()), nullptr, false), next)) {
            size = next;
            ::ioctl(output.native_handle(), TIOCSWINSZ, &size);
          }
        }
        in.consume(in.size());
      }
      if (!done) {
        // The client went away: its program goes too.
        clientGone = true;
        if (!reaped) ::kill(-child.pid, SIGKILL);
        error_code ignored;
        output.cancel(ignored);
      }
    };
    auto watchApp = [&]() -> asio::awaitable<void> {
      asio::steady_timer timer(io);
      while (!done) {
        timer.expires_after(kAppCheckEvery);
        error_code ignored;
        co_await timer.async_wait(withCode(ignored));
        if (done || clientGone) break;
        if (stopping || !service->terminalAppRunning(appId)) {
          appGone = true;
          if (!reaped) ::kill(-child.pid, SIGKILL);
          output.cancel(ignored);
          break;
        }
      }
    };
    co_await (pumpOutput() && pumpInput() && watchApp());
  }

  asio::awaitable<void> upgrade(SessionStream stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    error_code ec;
    error_code timerEc;
    asio::steady_timer limit(io, kRequestLimit);
    auto read = co_await (http::async_read(stream, buffer, request, withCode(ec)) ||
                          limit.async_wait(withCode(timerEc)));
    if (read.index() != 0 || ec) co_return;
    std::string_view target = request.target();
    size_t question = target.find('?');
    std::string path(target.substr(0, question));
    auto query =
        queryOf(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
    std::string appId = appIdOf(path);

    auto refuse = [&](int status, const std::string& message) -> asio::awaitable<void> {
      note(std::string(request.method_string()) + " " + path + " " + std::to_string(status));
      http::response<http::string_body> reply{static_cast<http::status>(status), request.version()};
      reply.set(http::field::content_type, "application/json");
      reply.body() = nlohmann::json{{"success", false}, {"message", message}}.dump();
      reply.keep_alive(false);
      reply.prepare_payload();
      error_code wec;
      co_await http::async_write(stream, reply, withCode(wec));
    };
    if (appId.empty()) {
      co_await refuse(404, "Not found.");
      co_return;
    }
    if (!websocket::is_upgrade(request)) {
      co_await refuse(400, "A WebSocket upgrade is expected.");
      co_return;
    }
    TerminalAdmission admission = service->admitTerminal(
        appId, query["session"], std::string(request[http::field::authorization]), safeTerm(query["term"]));
    if (admission.status != 101) {
      co_await refuse(admission.status, admission.message);
      co_return;
    }
    note("GET " + path + " 101");
    websocket::stream<SessionStream> ws(std::move(stream));
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    co_await ws.async_accept(request, withCode(ec));
    if (ec) co_return;
    co_await runSession(ws, appId, admission);
  }

  // The client's bytes, decrypted, to the session; at their end the session reads an end too.
  asio::awaitable<void> clientToSession(TlsStream& client, asio::local::stream_protocol::socket& session) {
    char chunk[8192];
    while (true) {
      error_code ec;
      std::size_t n = co_await client.async_read_some(asio::buffer(chunk), withCode(ec));
      if (ec) break;
      co_await asio::async_write(session, asio::buffer(chunk, n), withCode(ec));
      if (ec) break;
    }
    error_code ignored;
    session.shutdown(asio::socket_base::shutdown_send, ignored);
  }

  // The session's bytes, encrypted, to the client; at their end the TLS connection is closed
  // (close_notify, bounded), which also ends clientToSession.
  asio::awaitable<void> sessionToClient(asio::local::stream_protocol::socket& session, TlsStream& client) {
    char chunk[8192];
    while (true) {
      error_code ec;
      std::size_t n = co_await session.async_read_some(asio::buffer(chunk), withCode(ec));
      if (ec) break;
      co_await asio::async_write(client, asio::buffer(chunk, n), withCode(ec));
      if (ec) break;
    }
    error_code ignored;
    asio::steady_timer limit(io, kTlsCloseLimit);
    co_await (client.async_shutdown(withCode(ignored)) || limit.async_wait(withCode(ignored)));
    client.next_layer().close(ignored);
  }

  // A TLS connection: after the handshake, its plain bytes go through a local socket pair to
  // the same session code as a plain connection's. Beast's HTTP and WebSocket templates are
  // thus compiled for one stream type; over TLS as well they were most of this file's
  // compile time.
  asio::awaitable<void> relayTls(tcp::socket socket) {
    TlsStream client(std::move(socket), *tls);
    error_code ec;
    error_code timerEc;
    asio::steady_timer limit(io, kRequestLimit);
    auto handshake = co_await (client.async_handshake(asio::ssl::stream_base::server, withCode(ec)) ||
                               limit.async_wait(withCode(timerEc)));
    if (handshake.index() != 0 || ec) co_return;
    asio::local::stream_protocol::socket relay(io);
    asio::local::stream_protocol::socket session(io);
    asio::local::connect_pair(relay, session, ec);
    if (ec) co_return;
    co_await (upgrade(SessionStream(std::move(session))) && clientToSession(client, relay) &&
              sessionToClient(relay, client));
  }

  asio::awaitable<void> serveClient(tcp::socket socket) {
    ++sessions;
    // Every reply and frame is small and written at once: without this, a write that follows
    // another waits for the client's delayed acknowledgement (about 40 ms).
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (tls) {
      co_await relayTls(std::move(socket));
    } else {
      co_await upgrade(SessionStream(std::move(socket)));
    }
    --sessions;
  }

  asio::awaitable<void> acceptLoop() {
    while (!stopping) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(withCode(ec));
      if (ec) {
        // Closing the acceptor in stop() makes the pending accept fail with operation_aborted,
        // which ends the loop.
        if (stopping || ec == asio::error::operation_aborted) break;
        continue;
      }
      asio::co_spawn(io, serveClient(std::move(socket)), asio::detached);
    }
  }
};

TerminalServer::TerminalServer(LogSink log) : impl_(std::make_unique<Impl>()) { impl_->log = std::move(log); }

TerminalServer::~TerminalServer() { stop(); }

Result<int> TerminalServer::bind(int port, const std::string& certFile, const std::string& keyFile) {
  Impl& impl = *impl_;
  error_code ec;
  if (!certFile.empty()) {
    impl.tls.emplace(asio::ssl::context::tls_server);
    impl.tls->use_certificate_chain_file(certFile, ec);
    // Each step runs only if the one before succeeded, so `ec` keeps the first failure. The socket
    // steps below work alike.
    if (!ec) impl.tls->use_private_key_file(keyFile, asio::ssl::context::pem, ec);
    if (ec) return Error{"cannot load the terminal's certificate: " + ec.message()};
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  impl.acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted emulator bind the port while old connections are still in TIME_WAIT.
  if (!ec) impl.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl.acceptor.bind(endpoint, ec);
  if (!ec) impl.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return Error{"cannot bind the terminal endpoint to 127.0.0.1:" + std::to_string(port) + ": " +
                 ec.message()};
  // Asked back from the socket, since for port 0 the system picks the number.
  impl.port = impl.acceptor.local_endpoint().port();
  return impl.port;
}

std::string TerminalServer::address(const std::string& host) const {
  return std::string(impl_->tls ? "wss" : "ws") + "://" + host + ":" + std::to_string(impl_->port);
}

void TerminalServer::start(MockService& service) {
  impl_->service = &service;
  // Queued before the thread starts: io.run() returns at once when there is no work.
  asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
  impl_->thread = std::thread([this] {
    // An exception leaving the thread function would terminate the whole process.
    try {
      impl_->io.run();
    } catch (const std::exception& e) {
      impl_->note(std::string("terminal endpoint ended: ") + e.what());
    }
  });
}

void TerminalServer::stop() {
  Impl& impl = *impl_;
  // Only the first call does the work, so the destructor may follow an explicit stop().
  if (impl.stopping.exchange(true)) return;
  // Posted because the acceptor is in use on the serving thread and must not be closed from this
  // one.
  asio::post(impl.io, [&impl] {
    error_code ignored;
    impl.acceptor.close(ignored);
  });
  // Sessions notice within one app check and send their exit message; bounded.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  // Three seconds leave room for one app check (100 ms) and a full reap (2 s). If start() was
  // never called there is no thread and no wait.
  while (impl.thread.joinable() && impl.sessions > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  impl.io.stop();
  if (impl.thread.joinable()) impl.thread.join();
  std::lock_guard<std::mutex> lock(impl.childrenMutex);
  // The thread has been joined, so no coroutine can reap these at the same time.
  for (pid_t pid : impl.children) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  impl.children.clear();
}

}  // namespace kest::mock
