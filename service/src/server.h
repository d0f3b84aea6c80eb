// HTTP and WebSocket on one Boost.Asio event loop (Boost.Beast): the kiosk page and client module
// over HTTP, and one WebSocket endpoint per device service under /xfs4iot/v1.0/.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "config.h"
#include "device.h"

namespace kiosk {

class Connection;
class HttpSessions;

inline constexpr const char* kEndpointRoot = "/xfs4iot/v1.0/";

struct Endpoint {
  std::string path;  // the full path, "/xfs4iot/v1.0/cardreader"
  Device* device;
  std::vector<std::weak_ptr<Connection>> clients;
};

class Server {
 public:
  // `services`: endpoint name ("cardreader", "printer") to device. The publisher is added at the
  // root. Binds at once; throws boost::system::system_error when it cannot.
  Server(boost::asio::io_context& loop, const Config& config,
         const std::map<std::string, Device*>& services);
  ~Server();

  std::uint16_t port() const { return port_; }
  // Serves GET /metrics with what `text` gives (with the service's token, when it has one).
  void serve_metrics(std::function<std::string()> text) { metrics_ = std::move(text); }
  const std::function<std::string()>& metrics() const { return metrics_; }
  boost::asio::io_context& loop() { return loop_; }

  // Called by the sessions (loop thread).
  // The service's own pages, --allow-origin, and with a token the page at the Host used.
  bool origin_allowed(std::string_view origin, std::string_view host) const;
  const std::string& token() const { return config_.token; }
  // The token a request target carries ("?token=T") when the service requires one, else "".
  std::string address_token(std::string_view target) const;
  Endpoint* endpoint(std::string_view path);
  void join(Endpoint& endpoint, const std::shared_ptr<Connection>& connection);
  // Each WebSocket connection holds one slot from its upgrade on; none left: the upgrade is
  // answered 503. The count outlives the server for connections the loop still holds.
  bool slot_free() const { return active_->load() < config_.max_connections; }
  struct Slot {
    explicit Slot(Server& s) : count(s.active_) { ++*count; }
    ~Slot() { --*count; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    std::shared_ptr<std::atomic<unsigned>> count;
  };

 private:
  void accept();
  void accepted(boost::asio::ip::tcp::socket socket);
  void accept_failed(const boost::system::error_code& error);
  void broadcast(Endpoint& endpoint, const std::string& message);

  boost::asio::io_context& loop_;
  Config config_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::vector<std::string> origins_;
  std::unique_ptr<Device> publisher_;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;
  std::shared_ptr<std::atomic<unsigned>> active_ = std::make_shared<std::atomic<unsigned>>(0);
  std::shared_ptr<HttpSessions> http_;
  boost::asio::steady_timer pause_;  // between accepts after an accept error
  std::function<std::string()> metrics_;
};

}  // namespace kiosk
