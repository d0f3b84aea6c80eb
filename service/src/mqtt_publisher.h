// The terminal's status and events to an MQTT broker (libmosquitto), from a thread of its own:
// the status as a retained message on kiosk/<terminal>/status (with a last will that says
// "offline"), events with QoS 1 on kiosk/<terminal>/events. A slow or absent broker never holds
// up a caller: events wait in a bounded queue, and what does not fit is dropped and counted. The
// publisher connects again with a growing pause after a failure and sends the status again on
// each connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "fleet_config.h"

struct mosquitto;

namespace kiosk {

class MqttPublisher {
 public:
  struct Hooks {
    std::function<void()> dropped;        // an event did not fit the queue
    std::function<void(bool)> connected;  // the broker took the connection, or it is lost
  };
  // Events that wait for the broker at most; more are dropped.
  static constexpr std::size_t kQueueLimit = 1000;
  // QoS 1 messages handed to the library and not yet acknowledged by the broker, at most.
  static constexpr int kInFlightLimit = 50;

  // `will`: the status message the broker publishes when the service is gone. Throws
  // std::runtime_error when the settings cannot be used (a file that cannot be read).
  MqttPublisher(const FleetConfig& fleet, std::string will, Hooks hooks);
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // The status as it is now (JSON text); the broker keeps the latest.
  void status(std::string message);
  // One event (JSON text); false when the queue was full and it was dropped.
  bool event(std::string message);

 private:
  void run();
  bool connect();
  void pause(std::chrono::milliseconds wait);
  void publish_waiting();
  bool turn();
  static void on_connect(mosquitto*, void* self, int rc);
  static void on_disconnect(mosquitto*, void* self, int rc);
  static void on_publish(mosquitto*, void* self, int mid);

  BrokerAddress broker_;
  std::string status_topic_;
  std::string events_topic_;
  Hooks hooks_;
  mosquitto* client_ = nullptr;

  // Wakes the publisher's thread from its wait for the broker (an event descriptor).
  class Wake {
   public:
    Wake();
    ~Wake();
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    int fd() const { return fd_; }
    void raise();
    void clear();

   private:
    int fd_;
  };

  Wake wake_;
  std::mutex mutex_;
  std::condition_variable paused_;  // the pause between connection attempts
  std::deque<std::string> events_;
  std::string status_;
  bool status_sent_ = false;
  bool stop_ = false;
  // Publisher thread only.
  bool connected_ = false;
  int in_flight_ = 0;
  std::thread thread_;
};

}  // namespace kiosk
