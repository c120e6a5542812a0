// Mutex, RecursiveMutex and their scoped guards: the standard mutexes (on
// Windows the system's slim locks and critical sections) with the clang
// thread-safety attributes (host/thread_annotations.h), which libstdc++'s
// own types lack. The locks of the driver, the runtime and the
// console are these (AttachLock, in storage of its own, is a capability
// of its own: driver/base/attach_lock.h), so that -Wthread-safety checks
// the members marked GUARDED_BY and the functions marked REQUIRES.
//
//   Mutex mu_;
//   int count_ GUARDED_BY(mu_);
//   void Bump() { MutexLock lock(&mu_); ++count_; }
//
// Off Windows, RecursiveMutex is a lock of its own on one atomic word
// (SpinThenSleepWord, which the file lock uses as well): it spins briefly,
// backing off, before it sleeps, since a content's lock is held for one
// statement at a time, which is usually over sooner than a sleep and a
// wake-up would take. On Windows it is a critical section with a spin count.
// A RecursiveMutex also knows whether the calling thread holds it
// (HeldByThisThread), for the checks of preconditions that say "lock held"
// (DCHECK, host/dcheck.h). The analysis itself does not model re-entry:
// entering a RecursiveMutex that it sees held already is reported, so
// nested entries happen only across calls it does not follow (the frame's
// content lock, registry/content_lock.h).
//
// Thread-safety: the types are locks; their own state is atomic or touched
// only by the owning thread.
#ifndef HOST_MUTEX_H_
#define HOST_MUTEX_H_

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "thread_annotations.h"

class CondVar;

// A plain lock in one 32-bit word that spins briefly before it sleeps. The
// word holds three bits: kHeld, kSleepers (a thread may sleep on the word)
// and kClaimed (a waiter has waited long enough that the next free moment
// is its). Constant-initialised. Not a capability itself: the locks below
// are, and this is their inner part.
//
// Waiting: a short critical section (one statement on a content) is
// usually over before a waiter would have gone to sleep, so a waiter spins
// first, looking at the word less and less often, and only then sleeps;
// the holder wakes a sleeper only when the word says there may be one.
//
// Handing over: every hand-over moves the lock word and the data the
// holder wrote to another core, which costs more than a short critical
// section. So the lock is handed over in turns: a holder that comes back
// for its next section takes the lock again while the waiters back off,
// for a bounded time, and then one waiter has the next turn. A waiter
// that has spun for kClaimAfter pauses since the last hand-over it saw
// marks the word kClaimed, if no other waiter has (one claimant at a
// time), and from then on a free word is taken only by the claimant (or a
// sleeper), never by a thread that has just arrived, the returning holder
// included. The claimant looks at the word at every pause, so the
// hand-over follows the release at once; it counts the hand-over (turns_),
// and every other waiter starts its kClaimAfter anew from there. Without
// that restart every long waiter would claim at once and the lock would
// change cores at every release, each holder then running its section at
// half speed on data another core wrote last. For the same reason a waiter
// does not take a word that is free between two sections of a holder that
// comes back: only one that stays free (taken_ does not move) while it
// looks twice, kIdleLook pauses apart.
//
// A sleeper waits on the word itself: on Windows with the system's
// WaitOnAddress (the C++ library's std::atomic::wait of that toolchain
// falls back to a waiter pool that can lose a wake-up, leaving a waiter
// asleep on a free lock); elsewhere with std::atomic::wait (a futex on
// Linux). Where the library has neither, a waiter yields its time slice.
#if defined(_WIN32)
extern "C" {
__declspec(dllimport) int __stdcall WaitOnAddress(volatile void* address, void* compare,
                                                  unsigned long size, unsigned long ms);
__declspec(dllimport) void __stdcall WakeByAddressSingle(void* address);
}
#endif
class SpinThenSleepWord {
 public:
  constexpr SpinThenSleepWord() noexcept = default;
  SpinThenSleepWord(const SpinThenSleepWord&) = delete;
  SpinThenSleepWord& operator=(const SpinThenSleepWord&) = delete;

  void Lock() {
    uint32_t expected = 0;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      CountTake();
      return;
    }
    LockSlow();
  }
  // Fails while another thread holds the word, and also while a waiter
  // has claimed the next turn (it is about to take the word).
  bool TryLock() {
    uint32_t expected = 0;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      return false;
    }
    CountTake();
    return true;
  }
  void Unlock() {
    uint32_t expected = kHeld;
    if (state_.compare_exchange_strong(expected, 0, std::memory_order_release,
                                       std::memory_order_relaxed)) {
      return;
    }
    UnlockSlow();
  }

 private:
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kSleepers = 2;
  static constexpr uint32_t kClaimed = 4;

  // Spinning lasts up to kSpinPauses pauses (a pause takes 10 to 140
  // cycles on x86, about 37 ns under the hypervisor the benchmarks ran on:
  // about 5 ms there), long enough for the turns of 30 waiters (a turn is
  // kClaimAfter pauses, about 150 us there: tens of statements) to go
  // round, and less than sleeping and waking would cost the two threads
  // that often. Between two looks at the word a waiter pauses longer each
  // time, up to kMaxDelay pauses, so that it seldom takes the word's cache
  // line from the holder.
  static constexpr int kSpinPauses = 131072;
  static constexpr int kMaxDelay = 1024;
  static constexpr int kClaimAfter = 4096;
  // A holder that comes back between two sections does so well within
  // this many pauses (about 2 us there); a word free that long is idle.
  static constexpr int kIdleLook = 64;

  // Only the holder writes taken_: a load and a store under the lock.
  void CountTake() {
    taken_.store(taken_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // Takes a free word s (kHeld clear), keeping kSleepers and dropping the
  // claim: the taker is the waiter the claim was for, or there was none.
  bool TakeFree(uint32_t s, uint32_t keep) {
    return state_.compare_exchange_weak(s, kHeld | (s & kSleepers) | keep,
                                        std::memory_order_acquire, std::memory_order_relaxed);
  }

  __attribute__((noinline)) void LockSlow() {
    int delay = 1;
    bool claimed = false;  // this thread holds the claim on the next turn
    uint32_t turn = turns_.load(std::memory_order_relaxed);
    int since_turn = 0;  // pauses since this thread saw the last hand-over
    bool saw_free = false;  // the last look found the word free, unclaimed,
    uint32_t free_at = 0;   // ... after this many takes
    for (int spent = 0; spent < kSpinPauses; spent += delay, since_turn += delay) {
      // Reads until the word looks free, so that spinning threads share
      // the cache line instead of taking it from each other.
      const uint32_t s = state_.load(std::memory_order_relaxed);
      if (!(s & kHeld)) {
        if (claimed) {
          if (TakeFree(s, 0)) {
            // Only holders write turns_: a load and a store under the lock.
            turns_.store(turns_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            CountTake();
            return;
          }
        } else if (!(s & kClaimed)) {
          // A free word between two sections of a holder that comes back
          // is not taken (taking it would move the lock to this core for
          // one section): only one that stayed free and untaken from one
          // look to the next, kIdleLook pauses later, or when this
          // waiter's turn is due (then it takes the turn as a claimant).
          const uint32_t taken = taken_.load(std::memory_order_relaxed);
          const bool idle = saw_free && taken == free_at;
          if ((idle || since_turn >= kClaimAfter) && TakeFree(s, 0)) {
            if (!idle) {
              turns_.store(turns_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            }
            CountTake();
            return;
          }
          saw_free = true;
          free_at = taken;
          for (int i = 0; i < kIdleLook; ++i) Relax();
          spent += kIdleLook;
          since_turn += kIdleLook;
          continue;
        }
      } else if (claimed && !(s & kClaimed)) {
        // A sleeper took the last turn, which drops every claim: claim again.
        uint32_t seen = s;
        state_.compare_exchange_weak(seen, s | kClaimed, std::memory_order_relaxed,
                                     std::memory_order_relaxed);
      }
      saw_free = false;
      if (!claimed) {
        const uint32_t t = turns_.load(std::memory_order_relaxed);
        if (t != turn) {
          turn = t;
          since_turn = 0;
        } else if (since_turn >= kClaimAfter && !(s & kClaimed)) {
          uint32_t seen = s;
          if (state_.compare_exchange_strong(seen, s | kClaimed, std::memory_order_relaxed,
                                             std::memory_order_relaxed)) {
            claimed = true;
            delay = 1;
          }
        }
      }
      for (int i = 0; i < delay; ++i) Relax();
      if (!claimed && delay < kMaxDelay) delay *= 2;
    }
    // From here on the word says kSleepers while this thread waits, so
    // that the holder's Unlock wakes it; taking the lock leaves kSleepers
    // as well, since other sleepers may remain (one spare wake-up at most).
    // A sleeper has waited longer than any claim asks for: it claims the
    // next turn before it sleeps (so that the holder cannot take the word
    // back between the wake-up and the sleeper's look) and takes a claimed
    // free word.
    constexpr uint32_t kAsleep = kSleepers | kClaimed;
    for (;;) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if (!(s & kHeld)) {
        if (TakeFree(s, kSleepers)) {
          CountTake();
          return;
        }
        continue;
      }
      if ((s & kAsleep) != kAsleep) {
        if (!state_.compare_exchange_weak(s, s | kAsleep, std::memory_order_relaxed,
                                          std::memory_order_relaxed)) {
          continue;
        }
        s |= kAsleep;
      }
      Sleep(s);
    }
  }

  // The word has kSleepers or kClaimed besides kHeld: frees it, keeping a
  // claim, and wakes a sleeper if there may be one.
  __attribute__((noinline)) void UnlockSlow() {
    if (state_.fetch_and(kClaimed, std::memory_order_release) & kSleepers) Wake();
  }

  // Returns once the word may no longer say seen (a spurious return only
  // makes the caller look again).
  void Sleep(uint32_t seen) {
#if defined(_WIN32)
    WaitOnAddress(&state_, &seen, sizeof seen, 0xFFFFFFFFul);
#elif defined(__cpp_lib_atomic_wait)
    state_.wait(seen, std::memory_order_relaxed);
#else
    (void)seen;
    std::this_thread::yield();
#endif
  }
  void Wake() {
#if defined(_WIN32)
    WakeByAddressSingle(&state_);
#elif defined(__cpp_lib_atomic_wait)
    state_.notify_one();
#endif
  }

  std::atomic<uint32_t> state_{0};
  // Hand-overs to a claimant so far (wrapping); written only by the
  // thread that holds the word, read by the waiters.
  std::atomic<uint32_t> turns_{0};
  // Takes so far (wrapping); written only by the holder.
  std::atomic<uint32_t> taken_{0};
};

// A tag for the calling thread that is never 0: its pthread_self (on
// Windows its thread id). Cheap, and available before any static
// constructor runs.
#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();
inline uintptr_t CurrentThreadTag() {
  return static_cast<uintptr_t>(GetCurrentThreadId());
}
#else
inline uintptr_t CurrentThreadTag() {
  return static_cast<uintptr_t>(pthread_self());
}
#endif

// A recursive lock on a SpinThenSleepWord that keeps its owner thread and
// depth: the owner is atomic, so any thread may ask whether it holds the
// lock; the depth is touched only by the owner. Constant-initialised on
// every platform, so a lock at namespace scope (or in constant-initialised
// storage) exists before any static constructor runs: the RecursiveMutex of
// POSIX builds and the file lock's stripes (driver/base/file_lock.h).
class CAPABILITY("mutex") RecursiveWordLock {
 public:
  constexpr RecursiveWordLock() noexcept = default;
  RecursiveWordLock(const RecursiveWordLock&) = delete;
  RecursiveWordLock& operator=(const RecursiveWordLock&) = delete;

  // Not analysed: a nested entry holds the capability without taking the
  // word again, which the analysis cannot follow.
  void Lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS {
    const uintptr_t me = CurrentThreadTag();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    word_.Lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  void Unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (--depth_ != 0) return;
    // The owner is cleared before the word is freed, so that no other
    // thread can see itself as the owner of a lock it does not hold.
    owner_.store(0, std::memory_order_relaxed);
    word_.Unlock();
  }
  bool TryLock() TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS {
    const uintptr_t me = CurrentThreadTag();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    if (!word_.TryLock()) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }

  // True when the calling thread holds the lock (at any depth). Only the
  // owner ever stores its own tag, so the answer is exact for the caller.
  bool HeldByThisThread() const {
    return owner_.load(std::memory_order_relaxed) == CurrentThreadTag();
  }
  // How many times the calling thread has entered the lock without
  // leaving it. REQUIRES: HeldByThisThread().
  int Depth() const { return depth_; }

 private:
  SpinThenSleepWord word_;
  std::atomic<uintptr_t> owner_{0};
  int depth_ = 0;  // touched only by the owner
};

#if defined(_WIN32)

// On Windows the locks are the system's: a Mutex is a slim lock (SRWLOCK,
// a null pointer when free, so it is constant-initialised), a
// RecursiveMutex a critical section, a CondVar a condition variable. The
// system calls are declared here with the system's own types, so that this
// header needs no <windows.h> (whose macros would reach every file of the
// driver) and agrees with it where a file includes both.
struct _RTL_SRWLOCK;
struct _RTL_CRITICAL_SECTION;
struct _RTL_CONDITION_VARIABLE;
extern "C" {
__declspec(dllimport) void __stdcall AcquireSRWLockExclusive(_RTL_SRWLOCK*);
__declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(_RTL_SRWLOCK*);
__declspec(dllimport) unsigned char __stdcall TryAcquireSRWLockExclusive(_RTL_SRWLOCK*);
__declspec(dllimport) int __stdcall InitializeCriticalSectionAndSpinCount(_RTL_CRITICAL_SECTION*,
                                                                     unsigned long);
__declspec(dllimport) void __stdcall DeleteCriticalSection(_RTL_CRITICAL_SECTION*);
__declspec(dllimport) void __stdcall EnterCriticalSection(_RTL_CRITICAL_SECTION*);
__declspec(dllimport) int __stdcall TryEnterCriticalSection(_RTL_CRITICAL_SECTION*);
__declspec(dllimport) void __stdcall LeaveCriticalSection(_RTL_CRITICAL_SECTION*);
__declspec(dllimport) int __stdcall SleepConditionVariableSRW(_RTL_CONDITION_VARIABLE*,
                                                               _RTL_SRWLOCK*, unsigned long,
                                                               unsigned long);
__declspec(dllimport) void __stdcall WakeConditionVariable(_RTL_CONDITION_VARIABLE*);
__declspec(dllimport) void __stdcall WakeAllConditionVariable(_RTL_CONDITION_VARIABLE*);
}

// A non-recursive mutex (an SRWLOCK). Constant-initialised, so a mutex at
// namespace scope exists before any static constructor runs.
class CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { AcquireSRWLockExclusive(srw()); }
  void Unlock() RELEASE() { ReleaseSRWLockExclusive(srw()); }
  bool TryLock() TRY_ACQUIRE(true) { return TryAcquireSRWLockExclusive(srw()) != 0; }

 private:
  friend class CondVar;
  _RTL_SRWLOCK* srw() { return reinterpret_cast<_RTL_SRWLOCK*>(&lock_); }
  void* lock_ = nullptr;  // SRWLOCK_INIT
};

// A recursive mutex (a critical section) that keeps its owner thread and
// depth: the owner is atomic, so any thread may ask; the depth is touched
// only by the owner.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  // Waiters spin before they sleep, as off Windows (the system's own form
  // of it).
  RecursiveMutex() { InitializeCriticalSectionAndSpinCount(cs(), 4000); }
  ~RecursiveMutex() { DeleteCriticalSection(cs()); }
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void Lock() ACQUIRE() {
    EnterCriticalSection(cs());
    Entered();
  }
  void Unlock() RELEASE() {
    // The owner is cleared before the last unlock, so that no other thread
    // can see itself as the owner of a lock it does not hold.
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    LeaveCriticalSection(cs());
  }
  bool TryLock() TRY_ACQUIRE(true) {
    if (TryEnterCriticalSection(cs()) == 0) return false;
    Entered();
    return true;
  }

  // True when the calling thread holds the lock (at any depth). Only the
  // owner ever stores its own id, so the answer is exact for the caller.
  bool HeldByThisThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // How many times the calling thread has entered the lock without
  // leaving it. REQUIRES: HeldByThisThread().
  int Depth() const { return depth_; }

 private:
  void Entered() {
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  _RTL_CRITICAL_SECTION* cs() { return reinterpret_cast<_RTL_CRITICAL_SECTION*>(cs_); }

  // A CRITICAL_SECTION: six words on 32-bit Windows, 40 bytes on 64-bit.
  alignas(void*) unsigned char cs_[sizeof(void*) == 4 ? 24 : 40];
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // touched only by the owner
};

#else  // !_WIN32

// A non-recursive mutex (std::mutex). Constant-initialised, so a mutex at
// namespace scope exists before any static constructor runs.
class CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
};

// On POSIX the recursive lock is the word lock above (constant-initialised,
// spinning before it sleeps).
class CAPABILITY("mutex") RecursiveMutex : public RecursiveWordLock {
 public:
  constexpr RecursiveMutex() noexcept = default;
};

#endif  // _WIN32

// Holds a Mutex for a scope (also when a fault unwinds the stack).
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() { mu_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* mu_;
};

// Holds a RecursiveMutex for a scope (also when a fault unwinds the stack).
class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~RecursiveMutexLock() RELEASE() { mu_->Unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex* mu_;
};

// A condition variable that waits with a Mutex held. The condition is
// tested by the caller's own loop, with the mutex held, so the analysis
// sees every read of the guarded state:
//
//   MutexLock lock(&mu_);
//   while (queue_.empty()) cv_.Wait(&mu_);
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Leaves mu, waits for a notification (or a spurious wake-up) and enters
  // mu again before returning.
  void Wait(Mutex* mu) REQUIRES(mu) {
#if defined(_WIN32)
    SleepConditionVariableSRW(reinterpret_cast<_RTL_CONDITION_VARIABLE*>(&cv_), mu->srw(),
                              0xFFFFFFFFul /* INFINITE */, 0);
#else
    std::unique_lock<std::mutex> lock(mu->mu_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();  // mu stays held, as the caller's guard expects
#endif
  }
#if defined(_WIN32)
  void NotifyOne() { WakeConditionVariable(reinterpret_cast<_RTL_CONDITION_VARIABLE*>(&cv_)); }
  void NotifyAll() { WakeAllConditionVariable(reinterpret_cast<_RTL_CONDITION_VARIABLE*>(&cv_)); }
#else
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }
#endif

 private:
#if defined(_WIN32)
  void* cv_ = nullptr;  // CONDITION_VARIABLE_INIT
#else
  std::condition_variable cv_;
#endif
};

#endif  // HOST_MUTEX_H_
