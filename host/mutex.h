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

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "thread_annotations.h"

class CondVar;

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
__declspec(dllimport) void __stdcall InitializeCriticalSection(_RTL_CRITICAL_SECTION*);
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
  RecursiveMutex() { InitializeCriticalSection(cs()); }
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

// A recursive mutex (std::recursive_mutex) that keeps its owner thread and
// depth: the owner is atomic, so any thread may ask; the depth is touched
// only by the owner.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void Lock() ACQUIRE() {
    mu_.lock();
    Entered();
  }
  void Unlock() RELEASE() {
    // The owner is cleared before the last unlock, so that no other thread
    // can see itself as the owner of a lock it does not hold.
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    mu_.unlock();
  }
  bool TryLock() TRY_ACQUIRE(true) {
    if (!mu_.try_lock()) return false;
    Entered();
    return true;
  }

  // True when the calling thread holds the lock (at any depth). Only the
  // owner ever stores its own id, so the answer is exact for the caller.
  bool HeldByThisThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  void Entered() {
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }

  std::recursive_mutex mu_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // touched only by the owner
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
