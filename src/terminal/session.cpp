#include "terminal/session.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <csignal>
#include <deque>
#include <exception>
#include <nlohmann/json.hpp>

#include "api/tls_trust.h"
#include "core/version.h"
#include "terminal/address.h"
#include "terminal/escape_filter.h"
#include "terminal/raw_mode.h"

namespace kest::terminal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kCloseLimit = std::chrono::seconds(5);
constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;

auto withCode(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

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
      : io(context), request(req), sink(sessionIo), wake(context), signals(context) {}

  asio::io_context& io;
  const SessionRequest& request;
  const SessionIo& sink;
  bool interactive() const { return !request.command; }

  std::deque<Outgoing> queue;
  asio::steady_timer wake;  // the writer sleeps on it while the queue is empty
  asio::signal_set signals;
  std::optional<asio::posix::stream_descriptor> input;
  std::optional<RawMode> raw;
  std::function<void()> cut;  // closes the connection's socket

  std::optional<int> exitCode;
  bool userClosed = false;
  bool finished = false;
  SessionEnd end;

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
    error_code ignored;
    signals.cancel(ignored);
    if (input) input->cancel(ignored);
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
      if (ec && !c.finished) c.finish({SessionEnd::Kind::ClosedByUser, 0, {}});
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
      if (c.userClosed) {
        c.finish({SessionEnd::Kind::ClosedByUser, 0, {}});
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

// The WebSocket handshake on an open (and, for wss, encrypted) stream, then the session.
template <class Stream>
asio::awaitable<void> converse(Conversation& c, websocket::stream<Stream>& ws, const Address& address) {
  beast::get_lowest_layer(ws).expires_never();
  websocket::stream_base::timeout limits =
      websocket::stream_base::timeout::suggested(beast::role_type::client);
  limits.handshake_timeout = kConnectLimit;
  ws.set_option(limits);
  ws.read_message_max(kMaxMessage);
  const std::string authorization = "Bearer " + c.request.token;
  ws.set_option(websocket::stream_base::decorator([&authorization](websocket::request_type& req) {
    req.set(http::field::authorization, authorization);
    req.set(http::field::user_agent, "kest-container/" + std::string(Version));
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
  co_await (readMessages(c, ws) && writeMessages(c, ws) && readKeys(c));
}

// Connects to `to` (a proxy or the service), opening a CONNECT tunnel to `address` when a proxy.
asio::awaitable<bool> openTcp(Conversation& c, beast::tcp_stream& tcpStream, const Address& to,
                              const Address& address, bool viaProxy) {
  tcp::resolver resolver(c.io);
  error_code ec;
  tcpStream.expires_after(kConnectLimit);
  auto endpoints = co_await resolver.async_resolve(to.host, std::to_string(to.port), withCode(ec));
  if (c.finished) co_return false;
  if (ec) {
    c.fail(SessionEnd::Kind::Refused, "cannot resolve " + to.host + ": " + ec.message());
    co_return false;
  }
  co_await tcpStream.async_connect(endpoints, withCode(ec));
  if (c.finished) co_return false;
  if (ec) {
    c.fail(SessionEnd::Kind::Refused, "cannot connect to " + to.authority() + ": " + ec.message());
    co_return false;
  }
  if (!viaProxy) co_return true;
  http::request<http::empty_body> connect{http::verb::connect, address.authority(), 11};
  connect.set(http::field::host, address.authority());
  co_await http::async_write(tcpStream, connect, withCode(ec));
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> reply;
  reply.skip(true);  // a CONNECT reply has no body
  if (!ec) co_await http::async_read_header(tcpStream, buffer, reply, withCode(ec));
  if (c.finished) co_return false;
  if (ec) {
    c.fail(SessionEnd::Kind::Refused, "proxy " + to.authority() + ": " + ec.message());
    co_return false;
  }
  if (reply.get().result_int() != 200) {
    c.fail(SessionEnd::Kind::Refused,
           "proxy refused the tunnel: " + std::to_string(reply.get().result_int()) + " " +
               std::string(reply.get().reason()));
    co_return false;
  }
  co_return true;
}

bool isIpAddress(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

asio::awaitable<void> runConnection(Conversation& c, const Address& address, const EnvLookup& env) {
  std::string proxyUrl = proxyFor(address.secure() ? "https" : "http", address.host, env);
  Address to = address;
  if (!proxyUrl.empty()) {
    auto proxy = parseAddress(proxyUrl, "http", 1080);
    if (!proxy) {
      c.fail(SessionEnd::Kind::Refused, proxy.error().message);
      co_return;
    }
    if (proxy->scheme != "http") {
      c.fail(SessionEnd::Kind::Refused, "unsupported proxy scheme: " + proxy->scheme);
      co_return;
    }
    to = *proxy;
  }

  if (!address.secure()) {
    websocket::stream<beast::tcp_stream> ws(c.io);
    c.cut = [&ws] { beast::get_lowest_layer(ws).close(); };
    if (co_await openTcp(c, beast::get_lowest_layer(ws), to, address, !proxyUrl.empty()))
      co_await converse(c, ws, address);
    c.cut = nullptr;
    co_return;
  }

  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_peer);
  TrustLocations trust = trustLocations(env);
  error_code ec;
  if (!trust.file.empty()) tls.load_verify_file(trust.file, ec);
  if (!ec && !trust.directory.empty()) tls.add_verify_path(trust.directory, ec);
  if (ec) {
    c.fail(SessionEnd::Kind::Refused, "certificates: " + ec.message());
    co_return;
  }
  websocket::stream<asio::ssl::stream<beast::tcp_stream>> ws(c.io, tls);
  c.cut = [&ws] { beast::get_lowest_layer(ws).close(); };
  SSL* ssl = ws.next_layer().native_handle();
  // The name the certificate must show: SNI for a name, the address check for an IP.
  bool named = !isIpAddress(address.host);
  bool set = named ? SSL_set_tlsext_host_name(ssl, address.host.c_str()) == 1 &&
                         SSL_set1_host(ssl, address.host.c_str()) == 1
                   : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.host.c_str()) == 1;
  if (!set) {
    c.fail(SessionEnd::Kind::Refused, "cannot verify the host name " + address.host);
  } else if (co_await openTcp(c, beast::get_lowest_layer(ws), to, address, !proxyUrl.empty())) {
    beast::get_lowest_layer(ws).expires_after(kConnectLimit);
    co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, withCode(ec));
    if (!c.finished && ec) c.fail(SessionEnd::Kind::Refused, "TLS: " + ec.message());
    if (!c.finished) co_await converse(c, ws, address);
  }
  c.cut = nullptr;
}

}  // namespace

SessionEnd runSession(const SessionRequest& request, const EnvLookup& env, const SessionIo& io) {
  auto address = parseAddress(request.url);
  if (!address) return {SessionEnd::Kind::Refused, 1, address.error().message};
  if (address->scheme != "ws" && address->scheme != "wss") {
    return {SessionEnd::Kind::Refused, 1, "unsupported address: " + request.url};
  }
  asio::io_context context;
  Conversation c(context, request, io);
  try {
    c.signals.add(SIGTERM);
    c.signals.add(SIGHUP);
    asio::co_spawn(context, watchSignals(c), asio::detached);
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          co_await runConnection(c, *address, env);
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
  c.raw.reset();
  return c.end;
}

}  // namespace kest::terminal
