/*
 * Runs queued functions one at a time on a named thread, and lets a group of threads wait for each
 * other. Start queues a job, Loop takes it out under the lock and runs it unlocked, and the job
 * then fulfils the promise behind the caller's future. The destructor sets stop_, and Loop still
 * empties the queue before it returns.
 */
#include "console/worker.h"

#include <memory>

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
  Start(std::move(fn)).wait();
}

std::future<void> Worker::Start(std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    MutexLock lock(&mu_);
    queue_.push_back([fn = std::move(fn), done] {
      try {
        fn();
      } catch (...) {
        // The statement layer reports its own errors; anything else must
        // not leave the caller waiting.
      }
      done->set_value();
    });
  }
  cv_.NotifyAll();
  return finished;
}

void Barrier::Arrive() {
  MutexLock lock(&mu_);
  if (++arrived_ >= parties_) {
    arrived_ = 0;
    ++generation_;
    cv_.NotifyAll();
    return;
  }
  // Waiting on the generation, not on arrived_, keeps a thread from missing its release when
  // others arrive again at once.
  const uint64_t mine = generation_;
  while (generation_ == mine) cv_.Wait(&mu_);
}

void Barrier::Leave() {
  MutexLock lock(&mu_);
  --parties_;
  // With 3 parties and 2 waiting, a leave makes parties_ 2 and has to release them itself.
  if (arrived_ > 0 && arrived_ >= parties_) {
    arrived_ = 0;
    ++generation_;
    cv_.NotifyAll();
  }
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
