// A session in an app's container over the service's WebSocket (the protocol is described in
// tools/kest-mock/README.md): an interactive shell on the local terminal, or one command whose
// output is streamed. libcurl connects (api/curl_connection.h): proxies, TLS and certificates are
// those of every request of the tool. Returns how the session ended;
// the caller prints what that means. The Asio/Beast code lives in session.cpp alone, which only
// `terminal` reaches.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kest::terminal {

struct SessionRequest {
  std::string url;  // the ws_url the service handed out
  // The API endpoint that handed it out: the session must be on its host, and secure when it
  // is (checkSessionAddress), or nothing is opened.
  std::string apiEndpoint;
  std::string token;  // sent as "Authorization: Bearer <token>" in the handshake
  std::string term;   // the local TERM, sent as the query's term=; empty: none sent
  // One command to run without a terminal; nothing: an interactive shell on the local terminal
  // (standard input and output must both be one).
  std::optional<std::string> command;
  // The session is closed when nothing arrives from it and nothing is typed for this long
  // (0: never).
  std::chrono::milliseconds idleLimit{0};
};

struct SessionEnd {
  enum class Kind {
    Exited,        // the remote side sent its exit status
    ClosedByUser,  // "~." was typed
    Refused,       // never opened: address, proxy, TLS or handshake failure
    Dropped,       // the connection ended without an exit status
    Idle,          // closed from this side after the request's idleLimit without data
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
