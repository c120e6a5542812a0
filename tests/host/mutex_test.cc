// RecursiveMutex: exclusion across threads, re-entry, and waiters that
// spin past their budget and sleep until the holder wakes them.
#include "host/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// One round of a worker: a nested entry, a read-modify-write of the counter
// the lock guards, and now and then a hold far longer than the waiters
// spin, so that they sleep and the unlock must wake them. Not analysed: the
// analysis does not model re-entry.
void Round(RecursiveMutex& mu, int64_t& counter, bool long_hold) NO_THREAD_SAFETY_ANALYSIS {
  mu.Lock();
  mu.Lock();
  EXPECT_TRUE(mu.HeldByThisThread());
  EXPECT_EQ(mu.Depth(), 2);
  const int64_t seen = counter;
  if (long_hold) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  counter = seen + 1;
  mu.Unlock();
  EXPECT_TRUE(mu.HeldByThisThread());
  mu.Unlock();
  EXPECT_FALSE(mu.HeldByThisThread());
}

TEST(RecursiveMutexThreads, ExcludesNestsAndWakesSleepers) {
  RecursiveMutex mu;
  int64_t counter = 0;  // guarded by mu; a lost update shows a broken lock
  constexpr int kThreads = 6;
  constexpr int kRounds = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) Round(mu, counter, i % 500 == t);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

bool TryFromAnotherThread(RecursiveMutex& mu) NO_THREAD_SAFETY_ANALYSIS {
  bool got = false;
  std::thread([&] {
    got = mu.TryLock();
    if (got) mu.Unlock();
  }).join();
  return got;
}

TEST(RecursiveMutexThreads, TryLockFailsWhileAnotherThreadHolds) NO_THREAD_SAFETY_ANALYSIS {
  RecursiveMutex mu;
  mu.Lock();
  EXPECT_TRUE(mu.TryLock());  // re-entry succeeds
  EXPECT_FALSE(TryFromAnotherThread(mu));
  mu.Unlock();
  mu.Unlock();
  EXPECT_TRUE(TryFromAnotherThread(mu));
}

// A holder that takes the word again at once after every release must not
// keep a waiter out: the waiter claims the next turn after a bounded spin
// (or sleep) and gets it, and the claim is gone once it has: the word ends
// free for anyone.
TEST(SpinThenSleepWordThreads, WaiterGetsTheWordFromAHolderThatRetakesIt) {
  SpinThenSleepWord word;
  std::atomic<bool> started{false};
  std::atomic<bool> waiter_got{false};
  bool holder_gave_up = false;
  std::thread holder([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // All of the holder's work is inside the lock, so that the word is
    // free only between the Unlock and the next Lock.
    bool done = false;
    while (!done) {
      word.Lock();
      started.store(true, std::memory_order_relaxed);
      done = waiter_got.load(std::memory_order_relaxed);
      if (!done && std::chrono::steady_clock::now() > deadline) holder_gave_up = done = true;
      word.Unlock();
    }
  });
  while (!started.load(std::memory_order_relaxed)) std::this_thread::yield();
  word.Lock();
  waiter_got.store(true, std::memory_order_relaxed);
  word.Unlock();
  holder.join();
  EXPECT_FALSE(holder_gave_up) << "the waiter got the word only after the holder stopped";
  EXPECT_TRUE(word.TryLock());  // nothing is left claimed or held
  word.Unlock();
}

// Turns go round: with several threads that all take the word again at
// once after every release, each of them gets the word many times, not
// only the one that happens to hold it (one claimant at a time, and the
// others' wait restarts at every hand-over, so no waiter is left out).
TEST(SpinThenSleepWordThreads, TurnsGoRoundAmongThreadsThatAllRetake) {
  SpinThenSleepWord word;
  constexpr int kThreads = 4;
  std::atomic<bool> stop{false};
  int64_t sections[kThreads] = {};
  int64_t in_section = 0;  // guarded by word
  bool overlapped = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!stop.load(std::memory_order_relaxed)) {
        word.Lock();
        if (++in_section != 1) overlapped = true;
        ++sections[t];
        --in_section;
        word.Unlock();
      }
    });
  }
  // Until every thread has had turns, or a generous bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    word.Lock();
    bool all = true;
    for (int64_t n : sections) all = all && n >= 1000;
    word.Unlock();
    if (all || std::chrono::steady_clock::now() > deadline) break;
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  for (int t = 0; t < kThreads; ++t) EXPECT_GE(sections[t], 1000) << "thread " << t;
  EXPECT_TRUE(word.TryLock());  // nothing is left claimed or held
  word.Unlock();
}

}  // namespace
