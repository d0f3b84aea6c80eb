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
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "handover_stream.h"
#include "server.h"

namespace kiosk {

inline constexpr std::size_t kMaxMessage = 64 * 1024;
inline constexpr std::size_t kMaxOutstanding = 32;
// A client that does not read its messages is dropped once this much waits for it.
inline constexpr std::size_t kMaxOutboxBytes = 4 * 1024 * 1024;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HandoverStream stream, Endpoint& endpoint, Server& server);
  ~Connection();

  void run(boost::beast::http::request<boost::beast::http::string_body> request);
  void send(std::string message);
  // Stops this client's commands and lets go of the device (the server is going away).
  void detach();

 private:
  void read();
  void write_next();
  void abort();
  template <class Work>
  void guarded(Work&& work);
  void handle(std::string_view text);
  void accept(Command command);
  void cancel(const Command& command);
  void completed(std::int64_t request_id);

  struct Outstanding {
    std::shared_ptr<Job> job;
    std::unique_ptr<boost::asio::steady_timer> timer;
  };

  boost::beast::websocket::stream<HandoverStream> ws_;
  Endpoint& endpoint_;
  Device* device_;  // null once detached
  Server& server_;
  Server::Slot slot_;
  std::string host_, token_;  // how the client reached the service (Command::host, ::token)
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  std::size_t outbox_bytes_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  std::map<std::int64_t, Outstanding> outstanding_;
  std::deque<std::int64_t> recent_;  // requestIds of the last completed commands
  std::set<std::int64_t> recent_set_;
};

}  // namespace kiosk
