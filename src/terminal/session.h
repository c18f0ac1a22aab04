// A session in an app's container over the service's WebSocket (the protocol is described in
// tools/kest-mock/README.md): an interactive shell on the local terminal, or one command whose
// output is streamed. libcurl connects (api/curl_connection.h): proxies, TLS and certificates are
// those of every request of the tool. Returns how the session ended;
// the caller prints what that means. The Asio/Beast code lives in session.cpp alone, which only
// `terminal` reaches.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kest::terminal {

struct SessionRequest {
  std::string url;    // the ws_url the service handed out
  std::string token;  // sent as "Authorization: Bearer <token>" in the handshake
  std::string term;   // the local TERM, sent as the query's term=; empty: none sent
  // One command to run without a terminal; nothing: an interactive shell on the local terminal
  // (standard input and output must both be one).
  std::optional<std::string> command;
};

struct SessionEnd {
  enum class Kind {
    Exited,        // the remote side sent its exit status
    ClosedByUser,  // "~." was typed
    Refused,       // never opened: address, proxy, TLS or handshake failure
    Dropped,       // the connection ended without an exit status
    Signalled,     // SIGTERM or SIGHUP ended the tool
  };
  Kind kind = Kind::Dropped;
  int status = 1;      // Exited: the remote status; Signalled: 128 + the signal
  std::string reason;  // Refused, Dropped: why (English, may hold the service's words)
};

struct SessionIo {
  // Everything the session sends, as it arrives.
  std::function<void(std::string_view bytes)> output;
  // Called once the session is open, before the local terminal goes raw.
  std::function<void()> opened;
};

SessionEnd runSession(const SessionRequest& request, const SessionIo& io);

}  // namespace kest::terminal
