// A recovery job as the core keeps it in its job slot. job, cancel, done and
// started are set before the job is published and never change; state,
// result, err and finished are written by the job's task under App::mu.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/time.h"

namespace restore {
class Job;
struct Result;
}  // namespace restore

namespace app {

// A signal that is raised once, when a task has ended, and can be waited on
// with a time limit.
class doneSignal {
 public:
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  // True when the signal was raised within the wait.
  template <class Rep, class Period>
  bool Wait(std::chrono::duration<Rep, Period> wait) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, wait, [this] { return closed_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
};

struct recJob {
  std::shared_ptr<restore::Job> job;  // the work itself
  std::stop_source cancel;            // cancels the job's context
  doneSignal done;                    // raised when the job's task has ended
  std::string state = "running";      // "running", "done", "cancelled", "failed"
  std::shared_ptr<const restore::Result> result;  // absent until the end (and maybe after)
  std::optional<base::ErrorView> err;             // set with "failed"
  base::Time started;
  base::Time finished;  // zero while the job runs
};

}  // namespace app
