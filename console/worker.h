// A named thread of the session: runs the statements handed to it, one at
// a time, and lives until the session ends it (`end thread`, or the end of
// the session). Its end runs the runtime's thread detach for it.
//
// Thread-safety: Run and Start may be called from any thread; Run blocks
// until the work is done on the worker's own thread. queue_ is guarded by
// mu_.
#ifndef CONSOLE_WORKER_H_
#define CONSOLE_WORKER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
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
  // Queues fn on the worker thread; the future is ready when it has run.
  std::future<void> Start(std::function<void()> fn);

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

// The `sync` of a parallel block: each thread that arrives waits until
// every thread of the block has arrived or ended its block. A thread that
// ends leaves the barrier, so the others never wait for it.
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;

  void Arrive();
  void Leave();

 private:
  Mutex mu_;
  CondVar cv_;
  int parties_ GUARDED_BY(mu_);
  int arrived_ GUARDED_BY(mu_) = 0;
  uint64_t generation_ GUARDED_BY(mu_) = 0;
};

}  // namespace memsh

#endif  // CONSOLE_WORKER_H_
