// A connection that libcurl opens and then hands over as a plain byte stream (its "connect
// only" mode): the terminal's WebSocket runs over it. libcurl resolves the name, goes through
// the proxy the environment names (a CONNECT tunnel), speaks TLS for https and verifies the
// certificate exactly as for every request of the tool (api/curl_options.h); the caller reads
// and writes bytes and waits on socket() for readiness.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "api/curl_library.h"
#include "core/result.h"

namespace kest {

class CurlConnection {
 public:
  // Connects to the host and port of `url` ("http://host:port" or "https://host:port"; its
  // path is not used). Blocks for at most `limit`. The error reads as libcurl tells it.
  static Result<std::unique_ptr<CurlConnection>> open(const std::string& url,
                                                      std::chrono::milliseconds limit);
  ~CurlConnection();
  CurlConnection(const CurlConnection&) = delete;
  CurlConnection& operator=(const CurlConnection&) = delete;

  // The connected socket, to wait on for readiness (never read or written directly: TLS).
  int socket() const { return socket_; }

  struct Transfer {
    enum class Kind {
      Done,        // `bytes` were moved
      WouldBlock,  // nothing now: wait on socket() and try again
      Closed,      // the peer ended the connection (reading only)
      Failed,      // `error` says why
    };
    Kind kind = Kind::Failed;
    std::size_t bytes = 0;
    std::string error;
  };
  // Never blocks. Bytes TLS has already decrypted are returned without the socket being
  // readable, so a reader tries receive() before it waits.
  Transfer receive(char* data, std::size_t size);
  Transfer send(const char* data, std::size_t size);

 private:
  CurlConnection(const CurlLibrary& lib, CURL* handle, int socket)
      : lib_(lib), handle_(handle), socket_(socket) {}

  const CurlLibrary& lib_;
  CURL* handle_;
  int socket_;
};

}  // namespace kest
