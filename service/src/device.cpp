/*
 * Keeps a device's command table and dispatches each job by its handler's lane: run at once on the
 * calling thread, queued on the control worker, or queued on the command worker under the in_use
 * mutex. start first hooks a finish observer that logs and reports every completion. stop asks the
 * job to stop and, when a worker still had it queued, finishes it there.
 */
#include "device.h"

#include "payload.h"
#include "service_log.h"

namespace kiosk {

const Handler* Device::handler(const std::string& name) const {
  const auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

void Device::add(std::string name, Lane lane, Worker::Run run) {
  handlers_[std::move(name)] = {lane, std::move(run)};
}

Telemetry& no_telemetry() {
  static Telemetry none;
  return none;
}

void Device::report_to(Telemetry& telemetry, std::string name) {
  telemetry_ = &telemetry;
  name_ = std::move(name);
}

// Where every command's completion is observed: the service's log and the telemetry.
void Device::start(const std::shared_ptr<Job>& job, const Handler& handler) {
  // The telemetry and name are those in effect at start; the elapsed time counts from here,
  // queueing included.
  job->on_finish([telemetry = telemetry_, device = name_, began = std::chrono::steady_clock::now()](
                     const Command& command, const Completion& done) {
    const auto took = std::chrono::steady_clock::now() - began;
    service_log::completion(device, command, done, took);
    telemetry->command_completed(device, command.name, name_of(done.code), took);
  });
  switch (handler.lane) {
    case Lane::Loop:
      try {
        job->finish(handler.run(*job));
      } catch (const std::bad_alloc&) {
        // Running out of memory propagates to the caller; any other exception becomes the job's
        // completion.
        throw;  // the connection that asked is closed
      } catch (...) {
        job->finish(completion_of_exception());
      }
      return;
    case Lane::Control:
      control_->post(job, handler.run);
      return;
    case Lane::Commands:
      commands_->post(job, [this, run = handler.run](Job& j) {
        // Held for the whole run and across command_ended, so one command has the device at a
        // time.
        const std::lock_guard lock(in_use_);
        telemetry_->command_started(name_);
        Completion done = run(j);
        command_ended(done);
        telemetry_->command_ended(name_, name_of(done.code));
        return done;
      });
      return;
  }
}

std::vector<std::string> Device::command_names() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

void Device::stop_workers() {
  commands_.reset();
  control_.reset();
}

void Device::stop(const std::shared_ptr<Job>& job, StopReason reason) {
  job->request_stop(reason);
  // After stop_workers nothing is queued any more.
  if ((commands_ && commands_->withdraw(*job)) || (control_ && control_->withdraw(*job))) {
    job->finish(job->stopped());
  }
}

}  // namespace kiosk
