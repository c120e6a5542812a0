// AttachLock: the driver-wide recursive lock around making, refreshing and
// dropping a FileObject's Drv_FCB and reading its link (FileObject +12).
//
// It is created by the library's start-up hook and deleted by its shut-down
// hook (driver/module.cc); it lives in driver/base/attach_lock.cc. A
// per-thread file (FileObject +62 bit 4) never takes it: only its own
// thread reaches it.
//
// Lock order: AttachLock comes right after the file lock
// (driver/base/file_lock.h, which states the whole order). It is never held
// while a handler runs, nothing waits for a content lock while holding it,
// and nothing waits for a file lock while holding it.
//
// For the thread-safety analysis AttachLock is the capability
// mem_attach_lock: the functions that need it say REQUIRES(mem_attach_lock)
// (files/attach.h, files/structure.h), and AttachGuard acquires it.
#ifndef DRIVER_BASE_ATTACH_LOCK_H_
#define DRIVER_BASE_ATTACH_LOCK_H_

#include "host/records.h"
#include "host/thread_annotations.h"

// AttachLock as the analysis names it. It has no state: the lock itself
// is made and destroyed by the process hooks (attach_lock.cc).
class CAPABILITY("mutex") MemAttachLock {};
extern MemAttachLock mem_attach_lock;

void mem_attach_lock_create();
void mem_attach_lock_delete();
void mem_attach_lock_enter() ACQUIRE(mem_attach_lock);
void mem_attach_lock_leave() RELEASE(mem_attach_lock);

// Holds AttachLock for a file unless it is a per-thread file, and
// remembers whether it entered, so that leaving matches entering even when
// the file's flag byte changes meanwhile. Leaves at the end of its scope
// (also when a fault unwinds the stack).
//
// For the analysis the guard holds AttachLock between Enter and Leave
// also for a per-thread file, which takes no lock because only its own
// thread reaches it; Enter and Leave are not analysed for that reason.
class SCOPED_CAPABILITY AttachGuard {
 public:
  explicit AttachGuard(const FileObject* file) ACQUIRE(mem_attach_lock) : file_(file) { Enter(); }
  ~AttachGuard() RELEASE() { Leave(); }
  AttachGuard(const AttachGuard&) = delete;
  AttachGuard& operator=(const AttachGuard&) = delete;

  // Enters again after a Leave (the per-thread test is made afresh).
  void Enter() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS {
    if (!held_ && (file_->flags & FILE_FLAG_THREAD) == 0) {
      mem_attach_lock_enter();
      held_ = true;
    }
  }

  void Leave() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (held_) {
      held_ = false;
      mem_attach_lock_leave();
    }
  }

 private:
  const FileObject* file_;
  bool held_ = false;
};

#endif  // DRIVER_BASE_ATTACH_LOCK_H_
