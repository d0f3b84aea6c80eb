// The TCP stream of an upgraded connection, handed from the HTTP reader to the WebSocket layer
// together with the bytes that reader had already taken past the upgrade request (a client may
// send its first frames in the same packet): reads return those bytes first.
#pragma once

#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace kiosk {

class HandoverStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  HandoverStream(next_layer_type stream, boost::beast::flat_buffer early)
      : stream_(std::move(stream)), early_(std::move(early)) {}

  executor_type get_executor() noexcept { return stream_.get_executor(); }
  next_layer_type& next_layer() noexcept { return stream_; }
  const next_layer_type& next_layer() const noexcept { return stream_; }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
        [this](auto done, const MutableBuffers& into) {
          if (early_.size() == 0) return stream_.async_read_some(into, std::move(done));
          const std::size_t n = boost::asio::buffer_copy(into, early_.data());
          early_.consume(n);
          boost::asio::post(
              stream_.get_executor(),
              boost::beast::bind_front_handler(std::move(done), boost::beast::error_code{}, n));
        },
        handler, buffers);
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return stream_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  next_layer_type stream_;
  boost::beast::flat_buffer early_;
};

// The WebSocket closing handshake ends on the TCP stream underneath.
inline void teardown(boost::beast::role_type role, HandoverStream& stream,
                     boost::beast::error_code& error) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), error);
}

template <class Handler>
void async_teardown(boost::beast::role_type role, HandoverStream& stream, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace kiosk
