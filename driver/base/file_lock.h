// The file lock: makes one FileObject's statements run one at a time.
//
// A file without the THREAD attribute is one FileObject for every thread
// of the program, so two threads may run statements on it at once. The
// content lock guards only the rows and keys the file is bound to; the
// file's own state (its Drv_FCB and everything hanging from it: cursor,
// row buffers, key values, memos, the frame's bookkeeping, the host's
// behaviour and state words) is guarded by the file lock. The frame enters
// it first, before it reads FileObject +12, and leaves it last, so a
// statement finds the control block as the previous statement left it.
//
// Where the lock lives: in a fixed table of stripes in static storage,
// chosen by the FileObject's address. The FileObject is the host's and the
// Drv_FCB's layout is the host's too, so neither can carry it; and the lock
// must exist before the first attach (two threads may race the first call,
// which makes the Drv_FCB) and after the final release (which frees it
// while another thread may already wait to attach the file again). A
// stripe exists for the whole life of the library, needs no allocation,
// and a FileObject that the host frees and makes again at the same address
// simply finds the same stripe. Two files on one stripe share its lock:
// their statements are serialised against each other, which costs only
// waiting, never a result (the stripes are many, so this is rare).
//
// Lock order, outermost first:
//   1. the file lock (this one),
//   2. AttachLock (driver/base/attach_lock.h),
//   3. the content lock of the file's content (registry/content_lock.h),
//   4. the lock of a content registry.
// A thread waits for a file lock only while it holds none of the others.
//
// Invariants:
//   - The lock is recursive: the frame re-enters itself on the same thread
//     for the same file (the close first, the re-synchronisation before
//     NEXT and PREVIOUS, the host statements a snapshot restore replays),
//     and every nested call enters the lock again.
//   - No statement on one file issues a statement on another file, so a
//     thread holds at most one stripe and two stripes are never waited for
//     in opposite orders.
//   - A thread that holds the lock leaves it before it ends (the frame's
//     guard leaves it also when a fault unwinds the stack).
//
// Thread-safety: every function may be called from any thread.
#ifndef DRIVER_BASE_FILE_LOCK_H_
#define DRIVER_BASE_FILE_LOCK_H_

#include <atomic>
#include <cstdint>

#include "host/dcheck.h"
#include "host/mutex.h"
#include "host/records.h"
#include "host/thread_annotations.h"

// One stripe: host/mutex.h's RecursiveWordLock, a recursive lock on a
// SpinThenSleepWord with its owning thread and depth, all inline. It is
// constant-initialised on every platform (a RecursiveMutex is not on
// Windows), so that it can be entered by a statement that runs before the
// library's static constructors and start-up hooks, and it spins briefly
// before it sleeps.
class CAPABILITY("mutex") FileLock {
 public:
  constexpr FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  void Enter() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { lock_.Lock(); }
  // REQUIRES: the calling thread holds the lock.
  void Leave() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    DCHECK_MSG(HeldByThisThread(), "the file lock is held by this thread");
    lock_.Unlock();
  }
  bool HeldByThisThread() const { return lock_.HeldByThisThread(); }

 private:
  RecursiveWordLock lock_;
};

// The lock of file (any address, null included).
FileLock& mem_file_lock(const FileObject* file);

// Holds a file's lock for a scope (also when a fault unwinds the stack).
class SCOPED_CAPABILITY FileGuard {
 public:
  explicit FileGuard(FileLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  ~FileGuard() RELEASE() { lock_.Leave(); }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

 private:
  FileLock& lock_;
};

#endif  // DRIVER_BASE_FILE_LOCK_H_
