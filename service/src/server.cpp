#include "server.h"

#include <functional>
#include <list>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "access.h"
#include "capabilities.h"
#include "connection.h"
#include "descriptors.h"
#include "service_log.h"
#include "web_assets.h"

namespace kiosk {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 4 * 1024;
// A request (the WebSocket upgrade included) must arrive, and its answer leave, within this time
// of the connection or of the previous answer: idle and slow sockets are closed soon.
constexpr std::chrono::seconds kHttpDeadline{5};
// After an accept error (out of descriptors, say), the next accept waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};

using Request = http::request<http::string_body>;

std::string_view view(beast::string_view text) {
  return {text.data(), text.size()};
}
beast::string_view beast_view(std::string_view text) {
  return {text.data(), text.size()};
}
using Response = http::response<http::string_body>;

Response plain(const Request& request, http::status status, std::string text) {
  Response r{status, request.version()};
  r.set(http::field::content_type, "text/plain; charset=utf-8");
  r.set(http::field::cache_control, "no-store");
  r.body() = std::move(text);
  r.keep_alive(false);
  r.prepare_payload();
  return r;
}

// The page's placeholder for the token, which the service fills in when it requires one.
constexpr std::string_view kTokenMeta = R"(<meta name="kiosk-token" content="">)";

std::string with_token(std::string_view body, const std::string& token) {
  std::string text(body);
  if (const auto at = text.find(kTokenMeta); at != std::string::npos && !token.empty())
    text.replace(at, kTokenMeta.size(), R"(<meta name="kiosk-token" content=")" + token + "\">");
  return text;
}

// A GET is answered with the body, a HEAD with its length alone.
Response with_body(const Request& request, Response r) {
  if (request.method() == http::verb::head) {
    r.content_length(r.body().size());
    r.body().clear();
  } else {
    r.prepare_payload();
  }
  r.keep_alive(request.keep_alive());
  return r;
}

Response page(const Request& request, const Asset& asset, const std::string& token) {
  Response r{http::status::ok, request.version()};
  r.set(http::field::content_type, beast_view(asset.type));
  r.set(http::field::cache_control, "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("Content-Security-Policy",
        "default-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
  r.set("Referrer-Policy", "no-referrer");
  r.body() = with_token(asset.body, token);
  return with_body(request, std::move(r));
}

constexpr std::string_view kMetricsPath = "/metrics";

// A Prometheus scrape: the text exposition format.
Response metrics_page(const Request& request, std::string text) {
  Response r{http::status::ok, request.version()};
  r.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
  r.set(http::field::cache_control, "no-store");
  r.body() = std::move(text);
  return with_body(request, std::move(r));
}

// A missing or wrong token: 401, and how to give it.
Response unauthorized(const Request& request) {
  Response r = plain(request, http::status::unauthorized,
                     "this service requires its token: add ?token=TOKEN to the address or send "
                     "Authorization: Bearer TOKEN (TOKEN: the first line of the service's token "
                     "file)\n");
  r.set(http::field::www_authenticate, R"(Bearer realm="kiosk-service")");
  return r;
}

// HTTP/1.1 requests name one valid Host; HTTP/1.0 ones may name none.
bool host_acceptable(const Request& request) {
  const auto count = request.count(http::field::host);
  if (count == 0) return request.version() < 11;
  return count == 1 && valid_host(view(request[http::field::host]));
}

// The services this one publishes, as ServicePublisher.GetServices answers them.
// Each address uses the Host the client named (the listen address for a client that named none)
// and carries the token back when the client gave it in the address.
class Publisher : public Device {
 public:
  Publisher(const Server& server, std::string host, std::vector<std::string> names) {
    add("ServicePublisher.GetServices", Lane::Loop, [&server, host, names](Job& job) {
      const Command& command = job.command();
      const std::string root =
          "ws://" +
          (command.host.empty() ? host + ":" + std::to_string(server.port()) : command.host) +
          kEndpointRoot;
      const std::string query = command.token.empty() ? "" : "?token=" + command.token;
      json services = json::array();
      for (const auto& name : names) services.push_back({{"serviceURI", root + name + query}});
      return Completion::succeeded({{"vendorName", "kiosk-service"}, {"services", services}});
    });
    add("Common.Status", Lane::Loop, [](Job&) {
      return Completion::succeeded({{"common", {{"device", "online"}}}});
    });
    add("Common.Capabilities", Lane::Loop, [this](Job&) {
      json c = interfaces_of(command_names(), {});
      c["common"] = {{"serviceVersion", "1.0"}, {"deviceInformation", json::array()}};
      return Completion::succeeded(c);
    });
  }
  ~Publisher() override { stop_workers(); }
};

std::string url_host(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

// The HTTP sessions (waiting for a request or answering one), oldest first. They hold no
// WebSocket slot; past their limit the oldest is closed for the newest, so idle sockets cannot
// keep a client out.
class HttpSessions {
 public:
  using Entry = std::list<std::function<void()>>::iterator;
  explicit HttpSessions(std::size_t limit) : limit_(limit) {}

  // `close` is called (and the entry dropped) when the session is closed for a newer one.
  Entry add(std::function<void()> close) {
    if (closers_.size() >= limit_) close_oldest();
    return closers_.insert(closers_.end(), std::move(close));
  }
  void remove(Entry entry) { closers_.erase(entry); }
  // False when there is none to close.
  bool close_oldest() {
    if (closers_.empty()) return false;
    auto close = std::move(closers_.front());
    closers_.pop_front();
    close();
    return true;
  }

 private:
  std::size_t limit_;
  std::list<std::function<void()>> closers_;
};

namespace {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Server& server, std::shared_ptr<HttpSessions> sessions)
      : stream_(std::move(socket)), server_(server), sessions_(std::move(sessions)) {}
  ~HttpSession() {
    if (listed_) sessions_->remove(entry_);
  }

  void start() {
    entry_ = sessions_->add([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->evicted();
    });
    listed_ = true;
    read();
  }

 private:
  void evicted() {
    listed_ = false;
    stream_.close();
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kHttpDeadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->serve(self->parser_->release());
                     });
  }

  void serve(Request request) {
    if (!host_acceptable(request))
      return reply(plain(request, http::status::bad_request,
                         "the Host header must be one HOST[:PORT] (a DNS name, an IPv4 address "
                         "or [IPv6])\n"));
    if (websocket::is_upgrade(request)) return upgrade(std::move(request));
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return reply(plain(request, http::status::method_not_allowed, "GET only\n"));
    const std::string_view target = view(request.target());
    if (target.substr(0, target.find('?')) == kMetricsPath && server_.metrics())
      return reply(authorized(request) ? metrics(request) : unauthorized(request));
    const Asset* asset = find_asset(target.substr(0, target.find('?')));
    if (!asset) return reply(plain(request, http::status::not_found, "not found\n"));
    // The page carries the token: only a request that gives it gets the page.
    if (asset->path == "/" && !authorized(request)) return reply(unauthorized(request));
    reply(page(request, *asset, asset->path == "/" ? server_.token() : std::string()));
  }

  Response metrics(const Request& request) { return metrics_page(request, server_.metrics()()); }

  // True when the service requires no token or the request gives it (address or header).
  bool authorized(const Request& request) const {
    const std::string& expected = server_.token();
    if (expected.empty()) return true;
    auto given = query_token(view(request.target()));
    if (const auto header = request.find(http::field::authorization);
        !given && header != request.end())
      given = bearer_token(view(header->value()));
    return given && same_token(*given, expected);
  }

  void upgrade(Request request) {
    const auto origin = request.find(http::field::origin);
    const std::string from =
        peer() + ", origin " + (origin == request.end() ? "none" : std::string(origin->value()));
    if (origin != request.end() &&
        !server_.origin_allowed(view(origin->value()), view(request[http::field::host])))
      return refuse(request, http::status::forbidden,
                    "origin " + std::string(origin->value()) + " is not allowed", from);
    if (!authorized(request)) {
      service_log::error("connection from " + from + " refused: no or wrong token");
      return reply(unauthorized(request));
    }
    Endpoint* endpoint = server_.endpoint(view(request.target()));
    if (!endpoint) return refuse(request, http::status::not_found, "no such service", from);
    if (!server_.slot_free())
      return refuse(request, http::status::service_unavailable, "too many connections", from);
    service_log::info(
        "connection from " + from + " to " +
        std::string(view(request.target()).substr(0, view(request.target()).find('?'))));
    stream_.expires_never();
    // Bytes read past the request (the client's first frames) go with the stream.
    std::make_shared<Connection>(HandoverStream(std::move(stream_), std::move(buffer_)), *endpoint,
                                 server_)
        ->run(std::move(request));
  }

  // The address of the client, as "ADDRESS:PORT".
  std::string peer() const {
    beast::error_code error;
    const auto at = stream_.socket().remote_endpoint(error);
    return error ? "(gone)" : at.address().to_string() + ":" + std::to_string(at.port());
  }

  // A WebSocket upgrade refused: logged, and answered with `why`.
  void refuse(const Request& request, http::status status, const std::string& why,
              const std::string& from) {
    service_log::error("connection from " + from + " refused: " + why);
    reply(plain(request, status, why + "\n"));
  }

  void reply(Response response) {
    auto shared = std::make_shared<Response>(std::move(response));
    stream_.expires_after(kHttpDeadline);
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](beast::error_code error, std::size_t) {
                        if (!error && shared->keep_alive()) return self->read();
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      });
  }

  beast::tcp_stream stream_;
  Server& server_;
  std::shared_ptr<HttpSessions> sessions_;
  HttpSessions::Entry entry_;
  bool listed_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

Server::Server(asio::io_context& loop, const Config& config,
               const std::map<std::string, Device*>& services)
    : loop_(loop),
      config_(config),
      acceptor_(loop),
      http_(std::make_shared<HttpSessions>(http_session_limit(config.max_connections))),
      pause_(loop) {
  const tcp::endpoint at{asio::ip::make_address(config.host), config.listen_port};
  acceptor_.open(at.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(at);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  origins_ = own_origins(config, port_);
  std::vector<std::string> names;
  for (const auto& [name, device] : services) names.push_back(name);
  publisher_ = std::make_unique<Publisher>(*this, url_host(config.host), names);
  endpoints_.push_back(std::make_unique<Endpoint>(Endpoint{kEndpointRoot, publisher_.get(), {}}));
  for (const auto& [name, device] : services)
    endpoints_.push_back(std::make_unique<Endpoint>(Endpoint{kEndpointRoot + name, device, {}}));
  for (auto& e : endpoints_)
    e->device->broadcast = [this, endpoint = e.get()](std::string message) {
      asio::post(loop_,
                 [this, endpoint, message = std::move(message)] { broadcast(*endpoint, message); });
    };
  accept();
}

Server::~Server() {
  // The connections the loop still holds let go of their devices now, while those exist.
  for (auto& e : endpoints_) {
    e->device->broadcast = nullptr;
    for (auto& client : e->clients)
      if (auto c = client.lock()) c->detach();
  }
}

bool Server::origin_allowed(std::string_view origin, std::string_view host) const {
  for (const auto& allowed : origins_)
    if (allowed == origin) return true;
  // A client with the token may use the page wherever it reached the service (a LAN address).
  return !config_.token.empty() && !host.empty() && origin.substr(0, 7) == "http://" &&
         origin.substr(7) == host;
}

std::string Server::address_token(std::string_view target) const {
  if (config_.token.empty()) return "";
  const auto token = query_token(target);
  return token && same_token(*token, config_.token) ? *token : "";
}

namespace {

// Paths compare without case and without one trailing slash: "/XFS4IoT/v1.0" is the publisher.
bool same_path(std::string_view a, std::string_view b) {
  const auto trim = [](std::string_view p) {
    return p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
  };
  a = trim(a);
  b = trim(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

Endpoint* Server::endpoint(std::string_view path) {
  path = path.substr(0, path.find('?'));
  for (auto& e : endpoints_)
    if (same_path(path, e->path)) return e.get();
  return nullptr;
}

void Server::join(Endpoint& endpoint, const std::shared_ptr<Connection>& connection) {
  std::erase_if(endpoint.clients, [](const auto& c) { return c.expired(); });
  endpoint.clients.push_back(connection);
}

void Server::broadcast(Endpoint& endpoint, const std::string& message) {
  for (auto& client : endpoint.clients)
    if (auto c = client.lock()) c->send(message);
}

void Server::accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) return accept_failed(error);
    accepted(std::move(socket));
    accept();
  });
}

void Server::accepted(tcp::socket socket) {
  // Acknowledge and completion are small writes in a row: without this the second waits for the
  // client's delayed ACK (some 40 ms).
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  std::make_shared<HttpSession>(std::move(socket), *this, http_)->start();
}

void Server::accept_failed(const beast::error_code& error) {
  if (error == asio::error::connection_aborted) return accept();  // that client gave up
  // Out of descriptors: the oldest HTTP session gives its up. When none can, or for another
  // error, the next accept waits a moment rather than failing again at once.
  const bool out_of_descriptors = error == asio::error::no_descriptors ||
                                  error == boost::system::errc::too_many_files_open_in_system;
  if (out_of_descriptors && http_->close_oldest()) return accept();
  pause_.expires_after(kAcceptPause);
  pause_.async_wait([this](const beast::error_code& error) {
    if (!error) accept();
  });
}

}  // namespace kiosk
