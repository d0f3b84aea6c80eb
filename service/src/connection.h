// One WebSocket client of a device endpoint: reads commands, refuses what is not one, keeps the
// client's outstanding commands (requestIds, timeouts, cancel) and writes the service's messages
// in order.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server.h"

namespace kiosk {

inline constexpr std::size_t kMaxMessage = 64 * 1024;
inline constexpr std::size_t kMaxOutstanding = 32;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::beast::tcp_stream stream, Endpoint& endpoint, Server& server);
  ~Connection();

  void run(boost::beast::http::request<boost::beast::http::string_body> request);
  void send(std::string message);

 private:
  void read();
  void write_next();
  void handle(std::string_view text);
  void accept(Command command);
  void cancel(const Command& command);
  void completed(std::int64_t request_id);
  bool request_id_in_use(std::int64_t id) const;

  struct Outstanding {
    std::shared_ptr<Job> job;
    std::unique_ptr<boost::asio::steady_timer> timer;
  };

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  Endpoint& endpoint_;
  Server& server_;
  Server::Slot slot_;
  std::string host_, token_;  // how the client reached the service (Command::host, ::token)
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool writing_ = false;
  bool closed_ = false;
  std::map<std::int64_t, Outstanding> outstanding_;
  std::deque<std::int64_t> recent_;  // requestIds of the last completed commands
  std::set<std::int64_t> recent_set_;
};

}  // namespace kiosk
