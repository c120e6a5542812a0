// A named thread of the session: runs the statements handed to it, one at
// a time, and lives until the session ends.
//
// Thread-safety: Run may be called from any thread but blocks until the
// work is done on the worker's own thread; queue_ is guarded by mu_.
#ifndef CONSOLE_WORKER_H_
#define CONSOLE_WORKER_H_

#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "host/mutex.h"

namespace memsh {

class Worker {
 public:
  explicit Worker(std::string name);
  ~Worker();  // finishes queued work, then joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  const std::string& name() const { return name_; }
  // Runs fn on the worker thread and waits for it.
  void Run(std::function<void()> fn);

  // Name of the session thread the caller runs on ("main" off any worker).
  static const std::string& Current();

 private:
  void Loop();

  std::string name_;
  Mutex mu_;
  CondVar cv_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mu_);
  bool stop_ GUARDED_BY(mu_) = false;
  std::thread thread_;
};

}  // namespace memsh

#endif  // CONSOLE_WORKER_H_
