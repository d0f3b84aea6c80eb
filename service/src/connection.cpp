/*
 * Serves one WebSocket client of an endpoint. run completes the upgrade and joins the server, then
 * read loops, handing each message to handle, which refuses malformed, reused or excess requests
 * and passes the rest to accept. accept acknowledges the command, files it in outstanding_ and
 * starts it on the device, with an optional timer. The job's messages return through a posted
 * callback, and its last one moves the requestId into the recent window. Outgoing text queues in
 * outbox_ and write_next writes it one message at a time; closed_ ends reading, sending and
 * writing alike.
 */
#include "connection.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "payload.h"

namespace kiosk {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// What one queued message costs besides its text (the string and the queue's share).
constexpr std::size_t kMessageOverhead = 64;
// Completed requestIds remembered against reuse.
constexpr std::size_t kRecentIds = 1024;

}  // namespace

Connection::Connection(HandoverStream stream, Endpoint& endpoint, Server& server)
    : ws_(std::move(stream)),
      endpoint_(endpoint),
      device_(endpoint.device),
      server_(server),
      slot_(server) {}

Connection::~Connection() {
  detach();
}

void Connection::detach() {
  // The client went away or the server stops: its commands stop (a card wait ends, queued
  // commands are dropped).
  if (device_)
    for (auto& [id, entry] : outstanding_) device_->stop(entry.job, StopReason::Canceled);
  // Cleared so that a second detach, such as the destructor's after the server's, stops no command
  // again.
  device_ = nullptr;
  abort();
}

// Closes the connection at once; the write in progress, if any, ends with an error.
void Connection::abort() {
  closed_ = true;
  beast::get_lowest_layer(ws_).close();
}

// Anything thrown while serving this client (memory running out, say) ends this connection
// alone.
template <class Work>
void Connection::guarded(Work&& work) {
  try {
    work();
  } catch (const std::exception&) {
    abort();
  }
}

void Connection::run(beast::http::request<beast::http::string_body> request) {
  const auto host = request[beast::http::field::host];
  const auto target = request.target();
  host_.assign(host.data(), host.size());
  // Worked out once from the upgrade request's target; every command of this connection carries
  // it.
  token_ = server_.address_token({target.data(), target.size()});
  ws_.read_message_max(kMaxMessage);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.text(true);
  beast::get_lowest_layer(ws_).expires_never();
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
    if (error) return;
    // Joined only after a successful handshake; a failed one starts no read.
    self->server_.join(self->endpoint_, self);
    self->read();
  });
}

void Connection::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (error || self->closed_) {
      self->closed_ = true;
      return;
    }
    self->guarded([&] {
      const std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->handle(text);
    });
    // The next read is armed only after handle returns, so a client's messages are handled one at
    // a time in arrival order.
    if (!self->closed_) self->read();
  });
}

void Connection::send(std::string message) {
  if (closed_) return;
  const std::size_t cost = message.size() + kMessageOverhead;
  // Each message costs its length plus 64. With 4 MiB less 100 bytes queued, a 40-byte message
  // (cost 104) is dropped and the client is cut off.
  if (outbox_bytes_ + cost > kMaxOutboxBytes) return abort();
  guarded([&] {
    outbox_.push_back(std::move(message));
    outbox_bytes_ += cost;
  });
  if (!writing_ && !closed_) write_next();
}

void Connection::write_next() {
  if (outbox_.empty() || closed_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The message stays at the front of the deque until the write completes, which keeps the buffer
  // valid.
  ws_.async_write(boost::asio::buffer(outbox_.front()),
                  [self = shared_from_this()](beast::error_code error, std::size_t) {
                    // The same cost that send added, taken off whether or not the write succeeded.
                    self->outbox_bytes_ -= self->outbox_.front().size() + kMessageOverhead;
                    self->outbox_.pop_front();
                    if (error) {
                      self->closed_ = true;
                      self->writing_ = false;
                      return;
                    }
                    self->write_next();
                  });
}

void Connection::handle(std::string_view text) {
  auto parsed = parse_command(text);
  if (auto* refused = std::get_if<Refusal>(&parsed)) return send(refusal(*refused));
  Command& command = std::get<Command>(parsed);
  const std::string id = std::to_string(command.request_id);
  // The refusal of an outstanding requestId carries none: that request has had its acknowledge.
  if (outstanding_.count(command.request_id))
    return send(refusal({"invalidRequestID", command.name, 0,
                         "requestId " + id + " is outstanding on this connection"}));
  if (recent_set_.count(command.request_id))
    return send(refusal({"invalidRequestID", command.name, command.request_id,
                         "requestId " + id + " was already used on this connection"}));
  // A cancel is always taken: it is what a client with many commands outstanding needs.
  if (outstanding_.size() >= kMaxOutstanding && command.name != "Common.Cancel")
    return send(refusal({"tooManyRequests", command.name, command.request_id,
                         "more than " + std::to_string(kMaxOutstanding) +
                             " commands outstanding on this connection"}));
  command.host = host_;
  command.token = token_;
  accept(std::move(command));
}

void Connection::accept(Command command) {
  // Queued before the job starts. Even a Loop-lane job finishes inside accept, but its messages
  // arrive through a post, so the acknowledge goes out first.
  send(acknowledge(command));
  const std::int64_t id = command.request_id;
  const std::string name = command.name;
  // deliver may run on a worker thread. It posts to the event loop so that send and completed run
  // there, and a connection already gone drops the message.
  auto deliver = [weak = weak_from_this(), &loop = server_.loop(), id](std::string message,
                                                                       bool last) {
    boost::asio::post(loop, [weak, id, message = std::move(message), last]() mutable {
      if (auto self = weak.lock()) {
        self->send(std::move(message));
        if (last) self->guarded([&] { self->completed(id); });
      }
    });
  };
  auto job = std::make_shared<Job>(std::move(command), std::move(deliver));
  // Filed before the Cancel and unsupported-command branches, so every acknowledged command holds
  // its requestId until its last message is delivered.
  Outstanding& entry = outstanding_[id];
  entry.job = job;
  if (name == "Common.Cancel") {
    try {
      cancel(job->command());
      // An empty completion, given once the stops have been asked for; a requestIds the payload
      // reader rejects ends with the exception's completion instead.
      job->finish({});
    } catch (const BadPayload&) {
      job->finish(completion_of_exception());
    }
    return;
  }
  const Handler* handler = device_->handler(name);
  if (!handler) {
    job->finish(Completion::failed(CompletionCode::unsupportedCommand,
                                   name + " is not a command of " + endpoint_.path));
    return;
  }
  if (const auto timeout = job->command().timeout_ms) {
    entry.timer = std::make_unique<boost::asio::steady_timer>(server_.loop());
    entry.timer->expires_after(std::chrono::milliseconds(timeout));
    entry.timer->async_wait(
        [weak = std::weak_ptr<Job>(job), device = device_](const boost::system::error_code& error) {
          // The wait holds only a weak pointer to the job. The timer is destroyed with its entry
          // when the command completes, which ends the wait with an error and stops nothing.
          if (auto j = weak.lock(); j && !error) device->stop(j, StopReason::TimedOut);
        });
  }
  device_->start(job, *handler);
}

// Common.Cancel {"requestIds": [...]}: those commands of this client, or all of them.
void Connection::cancel(const Command& command) {
  const auto ids = Payload(command.payload).integers("requestIds");
  std::vector<std::shared_ptr<Job>> targets;
  for (auto& [id, entry] : outstanding_) {
    if (id == command.request_id) continue;
    // No requestIds means all. With 3, 5 and 7 outstanding and this cancel being 7, requestIds [3]
    // stops 3, and no list stops 3 and 5.
    if (!ids || std::find(ids->begin(), ids->end(), id) != ids->end()) targets.push_back(entry.job);
  }
  for (auto& job : targets) device_->stop(job, StopReason::Canceled);
}

void Connection::completed(std::int64_t request_id) {
  outstanding_.erase(request_id);
  recent_.push_back(request_id);
  recent_set_.insert(request_id);
  // The window keeps the last 1024 completed ids: the 1025th completion forgets the oldest, which
  // may then be used again.
  if (recent_.size() > kRecentIds) {
    recent_set_.erase(recent_.front());
    recent_.pop_front();
  }
}

}  // namespace kiosk
