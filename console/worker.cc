#include "console/worker.h"

#include <future>

namespace memsh {

namespace {
thread_local const std::string* current_name = nullptr;
const std::string kMain = "main";
}  // namespace

Worker::Worker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { Loop(); });
}

Worker::~Worker() {
  {
    MutexLock lock(&mu_);
    stop_ = true;
  }
  cv_.NotifyAll();
  thread_.join();
}

const std::string& Worker::Current() {
  return current_name ? *current_name : kMain;
}

void Worker::Run(std::function<void()> fn) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    MutexLock lock(&mu_);
    queue_.push_back([&fn, &done] {
      try {
        fn();
      } catch (...) {
        // The statement layer reports its own errors; anything else must
        // not leave the caller waiting.
      }
      done.set_value();
    });
  }
  cv_.NotifyAll();
  finished.wait();
}

void Worker::Loop() {
  current_name = &name_;
  for (;;) {
    std::function<void()> job;
    {
      MutexLock lock(&mu_);
      while (!stop_ && queue_.empty()) cv_.Wait(&mu_);
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace memsh
