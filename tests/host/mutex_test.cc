// RecursiveMutex: exclusion across threads, re-entry, and waiters that
// spin past their budget and sleep until the holder wakes them.
#include "host/mutex.h"

#include <gtest/gtest.h>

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

}  // namespace
