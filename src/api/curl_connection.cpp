/*
 * Opens a connection through libcurl, then moves raw bytes over the same handle. open() threads
 * one CURLcode through every setup step, so the first failure skips the rest and meets a single
 * cleanup. On success the object owns the handle until its destructor frees it, while receive()
 * and send() only translate libcurl's codes into a Transfer.
 */
#include "api/curl_connection.h"

#include "api/curl_options.h"

namespace kest {

Result<std::unique_ptr<CurlConnection>> CurlConnection::open(const std::string& url,
                                                             std::chrono::milliseconds limit) {
  auto lib = curlLibrary();
  if (!lib) return lib.error();
  const CurlLibrary& curl = **lib;
  CURL* handle = curl.easy_init();
  if (handle == nullptr) return Error{"cannot start libcurl"};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl.easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Through an HTTP proxy, plain http too goes through a CONNECT tunnel: the bytes that follow
  // are a WebSocket's, not requests for the proxy to forward.
  set(CURLOPT_HTTPPROXYTUNNEL, 1L);
  set(CURLOPT_CONNECT_ONLY, 1L);
  if (code == CURLE_OK) code = setTrustAndProxyOptions(curl, handle);
  // In connect-only mode this returns once the connection is up, without requesting the URL.
  if (code == CURLE_OK) code = curl.easy_perform(handle);
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (code == CURLE_OK) code = curl.easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket);
  // easy_getinfo can succeed and still report no socket, which would leave the caller nothing to
  // wait on.
  if (code == CURLE_OK && socket == CURL_SOCKET_BAD) code = CURLE_COULDNT_CONNECT;
  if (code != CURLE_OK) {
    Error error{curlErrorText(curl, code, errorBuffer)};
    curl.easy_cleanup(handle);
    return error;
  }
  // The buffer lives on this frame only.
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  // std::make_unique cannot reach the private constructor.
  return std::unique_ptr<CurlConnection>(new CurlConnection(curl, handle, socket));
}

CurlConnection::~CurlConnection() { lib_.easy_cleanup(handle_); }

CurlConnection::Transfer CurlConnection::receive(char* data, std::size_t size) {
  std::size_t n = 0;
  CURLcode code = lib_.easy_recv(handle_, data, size, &n);
  // CURLE_AGAIN is also a non-OK code, so it must be tested before the general check, or an idle
  // connection would read as Failed.
  if (code == CURLE_AGAIN) return {Transfer::Kind::WouldBlock, 0, {}};
  if (code != CURLE_OK) return {Transfer::Kind::Failed, 0, lib_.easy_strerror(code)};
  if (n == 0) return {Transfer::Kind::Closed, 0, {}};
  return {Transfer::Kind::Done, n, {}};
}

CurlConnection::Transfer CurlConnection::send(const char* data, std::size_t size) {
  std::size_t n = 0;
  CURLcode code = lib_.easy_send(handle_, data, size, &n);
  if (code == CURLE_AGAIN) return {Transfer::Kind::WouldBlock, 0, {}};
  if (code != CURLE_OK) return {Transfer::Kind::Failed, 0, lib_.easy_strerror(code)};
  // n may be less than size: after 1000 of 4096 bytes, the caller still has to send the remaining
  // 3096.
  return {Transfer::Kind::Done, n, {}};
}

}  // namespace kest
