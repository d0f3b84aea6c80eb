// One accepted command on its way through the service: what it asks, how it talks back (events
// and exactly one completion, in that order) and whether it was asked to stop.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "envelope.h"

namespace kiosk {

enum class StopReason { None, Canceled, TimedOut };

class Job {
 public:
  // `deliver` sends one finished message to the client (`last`: the completion); it is called
  // under the job's lock, so messages leave in the order the job produced them.
  using Deliver = std::function<void(std::string message, bool last)>;
  Job(Command command, Deliver deliver)
      : command_(std::move(command)), deliver_(std::move(deliver)) {}

  // Called once, after the completion left, with the command and what its completion said (set
  // before the job starts).
  using Finished = std::function<void(const Command&, const Completion&)>;
  void on_finish(Finished finished) { finished_observer_ = std::move(finished); }

  const Command& command() const { return command_; }

  // Sends an event with the command's requestId; dropped once the command has completed.
  void event(std::string_view name, const json& payload);
  // Sends the completion; true the first time, false (nothing sent) afterwards.
  bool finish(const Completion& done);
  bool finished() const { return finished_.load(); }

  // Asks a running command to stop; the first reason wins.
  void request_stop(StopReason reason);
  StopReason stop_reason() const { return stop_.load(); }
  bool stop_requested() const { return stop_reason() != StopReason::None; }
  // The completion for a command that stopped for `stop_reason()`.
  Completion stopped() const;

 private:
  Command command_;
  Deliver deliver_;
  Finished finished_observer_;
  std::mutex mutex_;
  std::atomic<bool> finished_{false};
  std::atomic<StopReason> stop_{StopReason::None};
};

}  // namespace kiosk
