/*
 * Sends a job's events and its single completion through deliver_ under mutex_, so no event can
 * leave after the completion. It also keeps the first stop reason, which stopped() turns into a
 * completion.
 */
#include "job.h"

namespace kiosk {

void Job::event(std::string_view name, const json& payload) {
  const std::lock_guard lock(mutex_);
  if (!finished_)
    deliver_(kiosk::event(name, command_.request_id, payload, command_.version), false);
}

bool Job::finish(const Completion& done) {
  {
    const std::lock_guard lock(mutex_);
    if (finished_.exchange(true)) return false;
    deliver_(completion(command_.name, command_.request_id, done, command_.version), true);
  }
  // Runs after the lock is released, so the observer can call back into this job without blocking
  // on mutex_.
  if (finished_observer_) finished_observer_(command_, done);
  return true;
}

void Job::request_stop(StopReason reason) {
  StopReason none = StopReason::None;
  stop_.compare_exchange_strong(none, reason);
}

Completion Job::stopped() const {
  // Any other reason, None included, reads as canceled; a 5000 ms limit gives "the command's
  // timeout of 5000 ms passed".
  if (stop_reason() == StopReason::TimedOut)
    return Completion::failed(
        CompletionCode::timeOut,
        "the command's timeout of " + std::to_string(command_.timeout_ms) + " ms passed");
  return Completion::failed(CompletionCode::canceled,
                            "canceled by Common.Cancel or a closed connection");
}

}  // namespace kiosk
