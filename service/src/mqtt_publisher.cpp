/*
 * Runs a libmosquitto client on a thread of its own and drives the library's read, write and
 * housekeeping steps itself. Callers of status() and event() only change the shared state under
 * mutex_ and raise the event descriptor. run() connects with a doubling pause, and each turn()
 * waits on the socket and that descriptor, after publish_waiting() has handed the latest status
 * and queued events to the library. The library's callbacks run inside those steps on the same
 * thread and keep connected_ and in_flight_ without a lock. The destructor stops and joins the
 * thread before it frees the client.
 */
#include "mqtt_publisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kiosk {
namespace {

using namespace std::chrono_literals;

// mosquitto_loop_misc, called on each turn, sends the pings that keep the connection inside this
// interval.
constexpr int kKeepAliveSeconds = 30;
// The longest a turn of the client's loop waits for the broker or new work: the keep-alive and
// retries are looked after this often.
constexpr int kTurnMilliseconds = 1000;
// The retry pause doubles from kFirstPause up to kLongestPause: 1, 2, 4, 8 and 16 seconds, then 30
// seconds for every later failure.
constexpr auto kFirstPause = 1s;
constexpr auto kLongestPause = 30s;
// Each message is acknowledged by the broker, and on_publish counts those acknowledgements down.
constexpr int kQos = 1;

void library_once() {
  // A function-local static is initialised once, with thread-safe initialisation, so the library
  // is set up once however many publishers are made.
  static const int initialised = mosquitto_lib_init();
  (void)initialised;
}

// The user name and password, on the first two lines of a file that other users cannot read.
std::pair<std::string, std::string> read_credentials(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The error_code overload reports a missing file through `error` instead of throwing, so every
  // such failure gives this one message.
  const auto status = fs::status(path, error);
  if (error || !fs::is_regular_file(status))
    throw std::runtime_error("cannot read the MQTT credentials file " + path);
  // Only the bits for other users are checked, so a file readable by its group (mode 0640) is
  // accepted.
  if ((status.permissions() & (fs::perms::others_read | fs::perms::others_write)) !=
      fs::perms::none)
    throw std::runtime_error("other users may read the MQTT credentials file " + path +
                             ": make it mode 0600 or 0640");
  std::ifstream in(path);
  std::string user, password;
  if (!in || !std::getline(in, user) || user.empty())
    throw std::runtime_error("the MQTT credentials file " + path +
                             " must hold the user name on its first line");
  // A missing second line leaves the password empty.
  std::getline(in, password);
  // getline keeps the carriage return of a CRLF line ending, so it is removed from both fields.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (!user.empty() && user.back() == '\r') user.pop_back();
  return {user, password};
}

void check(int rc, const std::string& what) {
  if (rc != MOSQ_ERR_SUCCESS)
    throw std::runtime_error("MQTT: " + what + ": " + mosquitto_strerror(rc));
}

}  // namespace

MqttPublisher::Wake::Wake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("MQTT: cannot make an event descriptor");
}

MqttPublisher::Wake::~Wake() {
  close(fd_);
}

// The descriptor is non-blocking: raise adds one to its counter and never waits.
void MqttPublisher::Wake::raise() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(fd_, &one, sizeof one);
}

void MqttPublisher::Wake::clear() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read_ = read(fd_, &count, sizeof count);
}

MqttPublisher::MqttPublisher(const FleetConfig& fleet, std::string will, Hooks hooks)
    : broker_(parse_broker_url(fleet.mqtt_url)),
      status_topic_("kiosk/" + fleet.terminal_id + "/status"),
      events_topic_("kiosk/" + fleet.terminal_id + "/events"),
      hooks_(std::move(hooks)) {
  library_once();
  // `this` becomes the user data that each static callback casts back to the publisher.
  client_ = mosquitto_new(("kiosk-" + fleet.terminal_id).c_str(), true, this);
  if (!client_) throw std::runtime_error("MQTT: cannot make a client");
  try {
    // The will is retained on the status topic, so after an abnormal disconnect subscribers see it
    // in place of the last status.
    check(mosquitto_will_set(client_, status_topic_.c_str(), static_cast<int>(will.size()),
                             will.data(), kQos, true),
          "the last will");
    // Without a CA file, the system certificate directory is given as the CA path.
    if (broker_.tls)
      check(mosquitto_tls_set(
                client_, fleet.mqtt_ca_file.empty() ? nullptr : fleet.mqtt_ca_file.c_str(),
                fleet.mqtt_ca_file.empty() ? "/etc/ssl/certs" : nullptr,
                fleet.mqtt_cert_file.empty() ? nullptr : fleet.mqtt_cert_file.c_str(),
                fleet.mqtt_key_file.empty() ? nullptr : fleet.mqtt_key_file.c_str(), nullptr),
            "the TLS files (--mqtt-ca, --mqtt-cert, --mqtt-key)");
    if (!fleet.mqtt_credentials_file.empty()) {
      const auto [user, password] = read_credentials(fleet.mqtt_credentials_file);
      check(mosquitto_username_pw_set(client_, user.c_str(), password.c_str()), "the credentials");
    }
  } catch (...) {
    mosquitto_destroy(client_);
    throw;
  }
  mosquitto_connect_callback_set(client_, on_connect);
  mosquitto_disconnect_callback_set(client_, on_disconnect);
  mosquitto_publish_callback_set(client_, on_publish);
  // The thread starts last, because run() uses the client and its callbacks at once.
  thread_ = std::thread([this] { run(); });
}

MqttPublisher::~MqttPublisher() {
  {
    // stop_ is set under the lock so that pause()'s predicate and run()'s check both see it.
    // notify_all ends a pause, and raise ends a poll, so join returns within one turn.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  paused_.notify_all();
  wake_.raise();
  thread_.join();
  mosquitto_destroy(client_);
}

void MqttPublisher::status(std::string message) {
  {
    const std::lock_guard lock(mutex_);
    // Only the latest status is kept; an earlier one that was not yet sent is replaced.
    status_ = std::move(message);
    status_sent_ = false;
  }
  wake_.raise();
}

bool MqttPublisher::event(std::string message) {
  bool dropped = false;
  {
    const std::lock_guard lock(mutex_);
    // A full queue drops the new message, not the oldest one.
    if (events_.size() < kQueueLimit) {
      events_.push_back(std::move(message));
    } else {
      dropped = true;
    }
  }
  if (!dropped) {
    wake_.raise();
    return true;
  }
  if (hooks_.dropped) hooks_.dropped();
  return false;
}

// Waits `wait` or until the publisher is stopped.
void MqttPublisher::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  paused_.wait_for(lock, wait, [this] { return stop_; });
}

bool MqttPublisher::connect() {
  // Success only means the connection is being made. connected_ turns true in on_connect, once a
  // later read brings the broker's answer.
  const int rc = mosquitto_connect(client_, broker_.host.c_str(), broker_.port, kKeepAliveSeconds);
  if (rc == MOSQ_ERR_SUCCESS) return true;
  std::fprintf(stderr, "kiosk-service: MQTT broker %s:%u: %s (trying again)\n",
               broker_.host.c_str(), broker_.port,
               rc == MOSQ_ERR_ERRNO ? "cannot connect" : mosquitto_strerror(rc));
  return false;
}

void MqttPublisher::run() {
  std::chrono::milliseconds wait = kFirstPause;
  bool open = false;  // a connection is made or being made
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    // open stays true across turns, so connect is tried again only after a turn fails.
    if (!open && !(open = connect())) {
      pause(wait);
      wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestPause);
      continue;
    }
    publish_waiting();
    if (!turn()) {
      open = false;
      // A failed turn may not have reached on_disconnect, so it is called here to clear connected_
      // and tell the hook.
      if (connected_) on_disconnect(client_, this, MOSQ_ERR_CONN_LOST);
      pause(wait);
      wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestPause);
    } else if (connected_) {
      // The pause resets only after a successful turn on an accepted connection, so a connection
      // the broker never accepts does not reset it.
      wait = kFirstPause;
    }
  }
}

// One turn of the client: waits for the broker or for new work, then reads, writes and keeps the
// connection alive. False when the connection is lost.
bool MqttPublisher::turn() {
  const int socket = mosquitto_socket(client_);
  if (socket < 0) return false;
  pollfd fds[2] = {
      {socket, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0},
      {wake_.fd(), POLLIN, 0}};
  // An interrupting signal (EINTR) counts as an empty turn; any other poll failure counts as a
  // lost connection.
  if (poll(fds, 2, kTurnMilliseconds) < 0 && errno != EINTR) return false;
  // One read resets the counter after any number of raises, so the next poll blocks again.
  if (fds[1].revents & POLLIN) wake_.clear();
  int rc = MOSQ_ERR_SUCCESS;
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(client_, 1);
  if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(client_))
    rc = mosquitto_loop_write(client_, 1);
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(client_);
  return rc == MOSQ_ERR_SUCCESS;
}

// Hands the status (when it changed or the connection is new) and the waiting events to the
// library, as long as the broker keeps up with acknowledging them.
void MqttPublisher::publish_waiting() {
  if (!connected_) return;
  std::unique_lock lock(mutex_);
  // The status is copied and marked sent under the lock, and the library is called without it, so
  // status() and event() never wait on the network. The status goes out even at kInFlightLimit;
  // only events wait for acknowledgements.
  if (!status_sent_ && !status_.empty()) {
    const std::string message = status_;
    status_sent_ = true;
    lock.unlock();
    if (mosquitto_publish(client_, nullptr, status_topic_.c_str(), static_cast<int>(message.size()),
                          message.data(), kQos, true) == MOSQ_ERR_SUCCESS)
      ++in_flight_;
    lock.lock();
  }
  while (in_flight_ < kInFlightLimit && !events_.empty()) {
    const std::string message = std::move(events_.front());
    events_.pop_front();
    lock.unlock();
    if (mosquitto_publish(client_, nullptr, events_topic_.c_str(), static_cast<int>(message.size()),
                          message.data(), kQos, false) == MOSQ_ERR_SUCCESS)
      ++in_flight_;
    lock.lock();
  }
}

void MqttPublisher::on_connect(mosquitto*, void* self, int rc) {
  auto& p = *static_cast<MqttPublisher*>(self);
  if (rc != 0) {
    std::fprintf(stderr, "kiosk-service: MQTT broker refused the connection: %s\n",
                 mosquitto_connack_string(rc));
    return;
  }
  p.connected_ = true;
  p.in_flight_ = 0;  // what was not acknowledged the library sends again
  {
    const std::lock_guard lock(p.mutex_);
    p.status_sent_ = false;  // a restarted broker may have lost it
  }
  if (p.hooks_.connected) p.hooks_.connected(true);
}

void MqttPublisher::on_disconnect(mosquitto*, void* self, int) {
  auto& p = *static_cast<MqttPublisher*>(self);
  // Returning when already disconnected means the hook hears of each loss once, whether run() or
  // the library reports it.
  if (!p.connected_) return;
  p.connected_ = false;
  if (p.hooks_.connected) p.hooks_.connected(false);
}

void MqttPublisher::on_publish(mosquitto*, void* self, int) {
  auto& p = *static_cast<MqttPublisher*>(self);
  // The count is held at zero because in_flight_ is reset on each connection while
  // acknowledgements can still arrive for messages the library sends again.
  p.in_flight_ = std::max(0, p.in_flight_ - 1);
}

}  // namespace kiosk
