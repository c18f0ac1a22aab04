// A CurlConnection as the asynchronous stream Boost.Beast's WebSocket runs over. libcurl has
// already connected, tunnelled and encrypted; this only moves bytes, waiting on the socket's
// readiness through Asio when libcurl has none to give or cannot take more yet. Only
// terminal/session.cpp includes it (Asio stays out of every other translation unit).
#pragma once
#include <unistd.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/role.hpp>
#include <memory>

#include "api/curl_connection.h"

namespace kest::terminal {

class CurlStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  // Waits on a duplicate of the connection's socket, so closing the waiter never closes the
  // socket under libcurl.
  CurlStream(executor_type executor, std::unique_ptr<CurlConnection> connection)
      : connection_(std::move(connection)), readiness_(executor, ::dup(connection_->socket())) {}

  executor_type get_executor() { return readiness_.get_executor(); }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return transfer<boost::asio::mutable_buffer>(buffers, boost::asio::posix::descriptor_base::wait_read,
                                                 std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return transfer<boost::asio::const_buffer>(buffers, boost::asio::posix::descriptor_base::wait_write,
                                               std::forward<Token>(token));
  }

  // Ends every wait (they complete with operation_aborted) and drops the connection.
  void close() {
    boost::system::error_code ignored;
    readiness_.close(ignored);
    connection_.reset();
  }

  // Beast closes the lowest layer when a WebSocket timeout expires or the stream is torn down.
  friend void beast_close_socket(CurlStream& stream) { stream.close(); }

 private:
  // One read or write of at most the first non-empty buffer: tried at once (posted, so the
  // handler never runs inside the initiating call), then again each time the socket is ready.
  template <class Buffer, class Buffers, class Token>
  auto transfer(const Buffers& buffers, boost::asio::posix::descriptor_base::wait_type wait, Token&& token) {
    Buffer first;
    for (Buffer b : boost::beast::buffers_range_ref(buffers)) {
      if (b.size() > 0) {
        first = b;
        break;
      }
    }
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        [this, first, wait, started = false](auto& self, boost::system::error_code ec = {}) mutable {
          if (!started) {
            started = true;
            boost::asio::post(readiness_.get_executor(), std::move(self));
            return;
          }
          if (ec) return self.complete(ec, 0);
          if (!connection_) return self.complete(boost::asio::error::operation_aborted, 0);
          if (first.size() == 0) return self.complete({}, 0);
          CurlConnection::Transfer moved = move(first, wait);
          switch (moved.kind) {
            case CurlConnection::Transfer::Kind::Done:
              return self.complete({}, moved.bytes);
            case CurlConnection::Transfer::Kind::Closed:
              return self.complete(boost::asio::error::eof, 0);
            case CurlConnection::Transfer::Kind::Failed:
              return self.complete(boost::asio::error::connection_reset, 0);
            case CurlConnection::Transfer::Kind::WouldBlock:
              readiness_.async_wait(wait, std::move(self));
              return;
          }
        },
        token, readiness_);
  }

  CurlConnection::Transfer move(boost::asio::mutable_buffer b,
                                boost::asio::posix::descriptor_base::wait_type) {
    return connection_->receive(static_cast<char*>(b.data()), b.size());
  }
  CurlConnection::Transfer move(boost::asio::const_buffer b, boost::asio::posix::descriptor_base::wait_type) {
    return connection_->send(static_cast<const char*>(b.data()), b.size());
  }

  std::unique_ptr<CurlConnection> connection_;
  boost::asio::posix::stream_descriptor readiness_;
};

// The closing of a WebSocket over the stream (Beast finds these by argument-dependent lookup):
// libcurl ends the connection, TLS included, when it is dropped.
inline void teardown(boost::beast::role_type, CurlStream& stream, boost::system::error_code& ec) {
  stream.close();
  ec = {};
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type, CurlStream& stream, TeardownHandler&& handler) {
  stream.close();
  boost::asio::post(stream.get_executor(), boost::beast::bind_handler(std::forward<TeardownHandler>(handler),
                                                                      boost::system::error_code{}));
}

}  // namespace kest::terminal
