/*
 * One thread per Worker drains a mutex-guarded queue of job and run pairs in arrival order. post()
 * and withdraw() change the queue from other threads. The destructor asks the running job to stop
 * and then joins the thread.
 */
#include "worker.h"

#include <exception>

#include "payload.h"
#include "service_log.h"

namespace kiosk {

// thread_ is the last member declared, so the mutex, queue and flags exist before loop() runs.
Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    // Only the running job is asked to stop. Queued entries are never run, because loop() returns
    // on stop_.
    if (running_) running_->request_stop(StopReason::Canceled);
  }
  wake_.notify_all();
  thread_.join();
}

void Worker::post(std::shared_ptr<Job> job, Run run) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back({std::move(job), std::move(run)});
  }
  wake_.notify_one();
}

bool Worker::withdraw(const Job& job) {
  const std::lock_guard lock(mutex_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it)
    if (it->job.get() == &job) {
      queue_.erase(it);
      return true;
    }
  return false;
}

void Worker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // stop_ wins over a non-empty queue.
    if (stop_) return;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    running_ = entry.job;
    // The lock is released while the job runs, so post() and withdraw() need not wait for a
    // blocking call.
    lock.unlock();
    Completion done;
    try {
      // A job asked to stop before it started completes with stopped() and is never run.
      done = entry.job->stop_requested() ? entry.job->stopped() : entry.run(*entry.job);
    } catch (...) {
      done = completion_of_exception();
    }
    try {
      entry.job->finish(done);
    } catch (const std::exception& e) {
      // No memory left to send the completion: it is lost, the worker goes on.
      service_log::error(entry.job->command().name + ": its completion is lost: " + e.what());
    }
    // The job and its function are released before relocking, so their destructors run outside the
    // mutex.
    entry = {};
    lock.lock();
    running_.reset();
  }
}

}  // namespace kiosk
