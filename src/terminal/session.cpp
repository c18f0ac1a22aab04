#include "terminal/session.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <csignal>
#include <deque>
#include <exception>
#include <nlohmann/json.hpp>

#include "api/curl_connection.h"
#include "core/interrupt.h"
#include "core/version.h"
#include "terminal/address.h"
#include "terminal/curl_stream.h"
#include "terminal/escape_filter.h"
#include "terminal/raw_mode.h"

namespace kest::terminal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kCloseLimit = std::chrono::seconds(5);
constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;

auto withCode(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// Where libcurl connects for a ws:// or wss:// address: the same host and port over http or https.
std::string connectionUrl(const Address& address) {
  return std::string(address.secure() ? "https://" : "http://") + address.hostHeader() + "/";
}

// "{"type":"resize","cols":C,"rows":R}" for the local terminal's size; nothing when unknown.
std::optional<std::string> resizeMessage() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return std::nullopt;
  return nlohmann::json{{"type", "resize"}, {"cols", size.ws_col}, {"rows", size.ws_row}}.dump();
}

struct Outgoing {
  enum class Kind { Binary, Text, Close } kind;
  std::string data;
};

// What the coroutines of one session share. They all run on the one thread that runs the
// io_context, so nothing here needs a lock.
struct Conversation {
  Conversation(asio::io_context& context, const SessionRequest& req, const SessionIo& sessionIo)
      : io(context), request(req), sink(sessionIo), wake(context), signals(context), idleTimer(context) {}

  asio::io_context& io;
  const SessionRequest& request;
  const SessionIo& sink;
  bool interactive() const { return !request.command; }

  std::deque<Outgoing> queue;
  asio::steady_timer wake;  // the writer sleeps on it while the queue is empty
  asio::signal_set signals;
  std::optional<asio::posix::stream_descriptor> input;
  std::optional<asio::posix::stream_descriptor> interruptWake;
  std::optional<RawMode> raw;
  std::function<void()> cut;  // closes the connection's socket
  asio::steady_timer idleTimer;
  asio::steady_timer::time_point lastData = asio::steady_timer::clock_type::now();

  std::optional<int> exitCode;
  bool userClosed = false;
  bool idleClosed = false;  // this side closes: nothing came or was typed for the idle limit
  bool finished = false;
  SessionEnd end;

  // Something arrived from the session or was typed: the idle limit counts from now.
  void noteData() { lastData = asio::steady_timer::clock_type::now(); }

  // How a close this side started ends the session.
  SessionEnd closedHere() const {
    return idleClosed ? SessionEnd{SessionEnd::Kind::Idle, 1, {}}
                      : SessionEnd{SessionEnd::Kind::ClosedByUser, 0, {}};
  }

  void send(Outgoing::Kind kind, std::string data) {
    queue.push_back({kind, std::move(data)});
    wake.cancel();
  }

  // Records how the session ended (the first ending counts) and stops every loop.
  void finish(SessionEnd how) {
    if (finished) return;
    finished = true;
    end = std::move(how);
    wake.cancel();
    idleTimer.cancel();
    error_code ignored;
    signals.cancel(ignored);
    if (input) input->cancel(ignored);
    if (interruptWake) interruptWake->cancel(ignored);
  }

  void fail(SessionEnd::Kind kind, std::string reason) {
    finish({kind, 1, std::move(reason)});
    if (cut) cut();
  }
};

asio::awaitable<void> watchSignals(Conversation& c) {
  while (!c.finished) {
    error_code ec;
    int number = co_await c.signals.async_wait(withCode(ec));
    if (ec || c.finished) break;
    if (number == SIGWINCH) {
      if (auto message = resizeMessage()) c.send(Outgoing::Kind::Text, *message);
      continue;
    }
    c.finish({SessionEnd::Kind::Signalled, 128 + number, {}});
    if (c.cut) c.cut();
  }
}

// Inside the shell Ctrl-C does not end the process (core/interrupt.h): it closes the session
// from this side, as "~." does, and the shell prompts again. (On a raw terminal Ctrl-C is a
// key for the remote shell and raises no signal.)
asio::awaitable<void> watchInterrupt(Conversation& c) {
  if (!interrupt::active() || interrupt::fd() < 0) co_return;
  c.interruptWake.emplace(c.io, ::dup(interrupt::fd()));
  while (!c.finished) {
    error_code ec;
    co_await c.interruptWake->async_wait(asio::posix::descriptor_base::wait_read, withCode(ec));
    if (ec || c.finished) break;
    if (!interrupt::pending()) {
      interrupt::takeWakeups();  // a byte of an interrupt already cleared
      continue;
    }
    c.userClosed = true;
    c.send(Outgoing::Kind::Close, {});
    break;
  }
}

// Keys from the local terminal, through the escape filter.
asio::awaitable<void> readKeys(Conversation& c) {
  if (!c.input) co_return;
  EscapeFilter filter;
  char buffer[4096];
  while (!c.finished) {
    error_code ec;
    co_await c.input->async_wait(asio::posix::descriptor_base::wait_read, withCode(ec));
    if (ec || c.finished) break;
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // no more input: the session goes on until the remote side ends it
    c.noteData();
    auto typed = filter.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (!typed.bytes.empty()) c.send(Outgoing::Kind::Binary, std::move(typed.bytes));
    if (typed.close) {
      c.userClosed = true;
      c.send(Outgoing::Kind::Close, {});
      break;
    }
  }
}

template <class Stream>
asio::awaitable<void> writeMessages(Conversation& c, websocket::stream<Stream>& ws) {
  while (true) {
    if (c.queue.empty() || (c.finished && !c.userClosed)) {
      if (c.finished) break;
      c.wake.expires_at(asio::steady_timer::time_point::max());
      error_code ignored;
      co_await c.wake.async_wait(withCode(ignored));
      continue;
    }
    Outgoing message = std::move(c.queue.front());
    c.queue.pop_front();
    error_code ec;
    if (message.kind == Outgoing::Kind::Close) {
      co_await ws.async_close(websocket::close_code::normal, withCode(ec));
      if (ec && !c.finished) c.finish(c.closedHere());
      break;
    }
    ws.binary(message.kind == Outgoing::Kind::Binary);
    co_await ws.async_write(asio::buffer(message.data), withCode(ec));
    if (ec) {
      if (!c.finished) c.fail(SessionEnd::Kind::Dropped, ec.message());
      break;
    }
  }
}

// What the session sends: output bytes, then its exit status, then a close.
template <class Stream>
asio::awaitable<void> readMessages(Conversation& c, websocket::stream<Stream>& ws) {
  beast::flat_buffer buffer;
  while (true) {
    error_code ec;
    co_await ws.async_read(buffer, withCode(ec));
    if (ec) {
      if (c.userClosed || c.idleClosed) {
        c.finish(c.closedHere());
      } else if (c.exitCode) {
        c.finish({SessionEnd::Kind::Exited, *c.exitCode, {}});
      } else if (ec == websocket::error::closed) {
        c.finish({SessionEnd::Kind::Dropped, 1, "the session closed without an exit status"});
      } else {
        c.finish({SessionEnd::Kind::Dropped, 1, ec.message()});
      }
      if (c.cut) c.cut();
      break;
    }
    c.noteData();
    std::string_view data(static_cast<const char*>(buffer.data().data()), buffer.size());
    if (ws.got_binary()) {
      if (!c.finished) c.sink.output(data);
    } else {
      auto message = nlohmann::json::parse(data, nullptr, false);
      if (message.is_object() && message.value("type", "") == "exit") {
        auto code = message.find("code");
        int status = code != message.end() && code->is_number_integer() ? code->get<int>() : 1;
        c.exitCode = status < 0 || status > 255 ? 1 : status;
      }
    }
    buffer.consume(buffer.size());
  }
}

// Closes the session from this side once nothing has arrived and nothing was typed for the
// request's idle limit; each piece of data moves the deadline on.
asio::awaitable<void> watchIdle(Conversation& c) {
  const auto limit = c.request.idleLimit;
  if (limit.count() <= 0) co_return;
  c.noteData();
  while (!c.finished) {
    c.idleTimer.expires_at(c.lastData + limit);
    error_code ec;
    co_await c.idleTimer.async_wait(withCode(ec));
    if (c.finished || c.userClosed) break;
    if (asio::steady_timer::clock_type::now() < c.lastData + limit) continue;
    c.idleClosed = true;
    c.send(Outgoing::Kind::Close, {});
    break;
  }
}

// The WebSocket handshake on an open (and, for wss, encrypted) stream, then the session.
template <class Stream>
asio::awaitable<void> converse(Conversation& c, websocket::stream<Stream>& ws, const Address& address) {
  websocket::stream_base::timeout limits =
      websocket::stream_base::timeout::suggested(beast::role_type::client);
  limits.handshake_timeout = kConnectLimit;
  ws.set_option(limits);
  ws.read_message_max(kMaxMessage);
  const std::string authorization = "Bearer " + c.request.token;
  ws.set_option(websocket::stream_base::decorator([&authorization](websocket::request_type& req) {
    req.set(http::field::authorization, authorization);
    req.set(http::field::user_agent, "kest-container/" + std::string(kVersion));
  }));
  std::string target = address.target;
  if (!c.request.term.empty()) target = withQueryValue(target, "term", c.request.term);
  websocket::response_type response;
  error_code ec;
  co_await ws.async_handshake(response, address.hostHeader(), target, withCode(ec));
  if (c.finished) co_return;
  if (ec) {
    std::string reason = response.result_int() != 0 && response.result_int() != 101
                             ? "handshake refused: " + std::to_string(response.result_int()) + " " +
                                   std::string(response.reason())
                             : "handshake failed: " + ec.message();
    c.fail(SessionEnd::Kind::Refused, reason);
    co_return;
  }
  limits.handshake_timeout = kCloseLimit;  // also bounds the closing handshake
  ws.set_option(limits);

  if (c.sink.opened) c.sink.opened();
  if (c.interactive()) {
    c.raw.emplace(STDIN_FILENO);
    c.input.emplace(c.io, ::dup(STDIN_FILENO));
    c.signals.add(SIGWINCH);
    if (auto message = resizeMessage()) c.send(Outgoing::Kind::Text, *message);
  } else {
    c.send(Outgoing::Kind::Text, nlohmann::json{{"type", "exec"}, {"command", *c.request.command}}.dump());
  }
  co_await (readMessages(c, ws) && writeMessages(c, ws) && readKeys(c) && watchIdle(c));
}

asio::awaitable<void> runConnection(Conversation& c, std::unique_ptr<CurlConnection> connection,
                                    const Address& address) {
  websocket::stream<CurlStream> ws(c.io.get_executor(), std::move(connection));
  c.cut = [&ws] { beast::get_lowest_layer(ws).close(); };
  co_await converse(c, ws, address);
  c.cut = nullptr;
}

}  // namespace

SessionEnd runSession(const SessionRequest& request, const SessionIo& io) {
  auto address = parseAddress(request.url);
  if (!address) return {SessionEnd::Kind::Refused, 1, address.error().message};
  if (address->scheme != "ws" && address->scheme != "wss") {
    return {SessionEnd::Kind::Refused, 1, "unsupported address: " + request.url};
  }
  // Before anything connects: the token goes nowhere but to the API's host.
  if (Status allowed = checkSessionAddress(*address, request.url, request.apiEndpoint); !allowed) {
    return {SessionEnd::Kind::Refused, 1, allowed.error().message};
  }
  // libcurl connects (proxy, TLS, certificate) before anything else starts: until the session
  // is open the terminal is untouched and a signal takes its usual course.
  auto connection = CurlConnection::open(connectionUrl(*address), kConnectLimit);
  if (!connection) return {SessionEnd::Kind::Refused, 1, connection.error().message};
  asio::io_context context;
  Conversation c(context, request, io);
  try {
    c.signals.add(SIGTERM);
    c.signals.add(SIGHUP);
    asio::co_spawn(context, watchSignals(c), asio::detached);
    asio::co_spawn(context, watchInterrupt(c), asio::detached);
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          co_await runConnection(c, std::move(*connection), *address);
          if (!c.finished) c.finish({SessionEnd::Kind::Dropped, 1, "the session ended"});
        },
        asio::detached);
    context.run();
  } catch (const std::exception& e) {
    c.finished = false;
    c.finish({SessionEnd::Kind::Dropped, 1, e.what()});
  }
  // The terminal's settings come back before anything is printed about the ending.
  c.input.reset();
  c.interruptWake.reset();
  c.raw.reset();
  return c.end;
}

}  // namespace kest::terminal
