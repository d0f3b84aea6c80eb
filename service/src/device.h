// A device service behind one WebSocket endpoint: the commands it knows and where each runs.
//
// Lanes: commands that touch the device run on its command worker, one at a time in arrival
// order, holding the device (`in_use`); Common.Status runs on its control worker and answers from
// the device when it is free, from what the service last saw when a command holds it; quick
// commands that block on nothing run on the event loop itself.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "job.h"
#include "telemetry.h"
#include "worker.h"

namespace kiosk {

enum class Lane { Loop, Commands, Control };

struct Handler {
  Lane lane;
  Worker::Run run;
};

class Device {
 public:
  virtual ~Device() = default;

  const Handler* handler(const std::string& name) const;
  void add(std::string name, Lane lane, Worker::Run run);

  // Starts a job on its lane (Loop: at once, on the caller's thread).
  void start(const std::shared_ptr<Job>& job, const Handler& handler);
  // Stops a job: a queued one completes at once; a running one is told, and a card wait ends
  // within one entry slice (other library calls run to their end).
  void stop(const std::shared_ptr<Job>& job, StopReason reason);

  // Stops the running commands and drops the queued ones; every device's destructor calls it
  // first, before the members its commands use go away.
  void stop_workers();

  // Sends an unsolicited message to every client of this device; set by the server.
  std::function<void(std::string)> broadcast;

  // The names of the commands this device serves, in name order.
  std::vector<std::string> command_names() const;

  // Where the device reports its commands and states, under `name` ("cardreader"); set before
  // the device serves its first command.
  void report_to(Telemetry& telemetry, std::string name);
  Telemetry& telemetry() const { return *telemetry_; }
  const std::string& name() const { return name_; }

 protected:
  // Called on the command worker, still holding the device, when a command of the command lane
  // has run.
  virtual void command_ended(const Completion&) {}
  Worker& control() { return *control_; }
  std::mutex& in_use() { return in_use_; }

 private:
  std::map<std::string, Handler> handlers_;
  Telemetry* telemetry_ = &no_telemetry();
  std::string name_;
  std::mutex in_use_;
  std::unique_ptr<Worker> control_ = std::make_unique<Worker>();
  std::unique_ptr<Worker> commands_ = std::make_unique<Worker>();
};

}  // namespace kiosk
