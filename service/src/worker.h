// A thread that runs one device's blocking library calls, one at a time, in arrival order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "job.h"

namespace kiosk {

class Worker {
 public:
  using Run = std::function<Completion(Job&)>;
  Worker();
  ~Worker();  // asks the running job to stop and waits for it; drops the queued ones
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::shared_ptr<Job> job, Run run);
  // Takes a job off the queue before it starts; false when it is running or done.
  bool withdraw(const Job& job);

 private:
  struct Entry {
    std::shared_ptr<Job> job;
    Run run;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  std::shared_ptr<Job> running_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kiosk
