// The frame's content lock: entered before every operation on an attached
// file and left after it.
//
// LockContent enters the lock of the content the file is bound to and
// returns that content; UnlockContent leaves exactly that content. The
// frame takes no reference of its own: the file's link holds the content,
// and an operation that unbinds the file (CLOSE, detach, a nested CLOSE of
// a snapshot restore) puts the release of that link off until this thread
// has left the lock (MemContent::ReleaseLink), so the content outlives
// UnlockContent. Binding and unbinding never enter or leave this lock on
// the frame's behalf.
//
// Held by this thread: mem_holds_content_lock answers whether the calling
// thread holds the lock of the content a file is bound to; the record
// operations, the cursor and BUILD check it on entry (DCHECK) because the
// store objects they reach do not know their content.
//
// Thread-safety: Drv_FCB::content is read and written only under the
// file's lock (driver/base/file_lock.h), which every caller holds. The
// content lock is recursive; it is entered after the file lock and
// AttachLock, and before the registry's lock. The thread-safety analysis
// does not follow this lock: which content is entered is known only at run
// time, and it stays held across the handler's calls; the run-time check
// above stands in for it.
#ifndef REGISTRY_CONTENT_LOCK_H_
#define REGISTRY_CONTENT_LOCK_H_

#include "driver/base/file_lock.h"
#include "host/dcheck.h"
#include "host/records.h"
#include "host/thread_annotations.h"
#include "registry/mem_content.h"

// The content entered, or null when the file is not bound. Not analysed:
// the lock is chosen at run time and held after the call returns. Inline:
// every statement on a bound file runs it.
// REQUIRES: this thread holds the lock of fcb->file.
inline MemContent* LockContent(Drv_FCB* fcb) NO_THREAD_SAFETY_ANALYSIS {
  // The binding changes only by statements on this file, which the file
  // lock holds off: the content read here is held by the file's link, and
  // a statement that lets it go puts the release off until the lock is
  // left (MemContent::ReleaseLink).
  DCHECK_MSG(mem_file_lock(fcb->file).HeldByThisThread(), "the file's lock is held");
  MemContent* content = mem_content_of(fcb);
  if (!content) return nullptr;
  content->Enter();
  return content;
}
// Leaves entered (which LockContent returned; null does nothing). Not
// analysed, as LockContent.
inline void UnlockContent(Drv_FCB* /*fcb*/, MemContent* entered) NO_THREAD_SAFETY_ANALYSIS {
  if (entered) entered->Leave();
}

// True when the calling thread holds the lock of the content that fcb is
// bound to, or fcb is bound to none (there is no lock to hold).
bool mem_holds_content_lock(const Drv_FCB* fcb);

// The check of the "content lock held" preconditions, on entry to the
// record operations, the cursor and BUILD (host/dcheck.h: compiled out of
// release builds).
#define DCHECK_CONTENT_LOCK(fcb) \
  DCHECK_MSG(mem_holds_content_lock(fcb), "the file's content lock is held")

// Holds what LockContent entered until Leave or the end of its scope (also
// when a fault unwinds the stack).
class ContentGuard {
 public:
  ContentGuard() = default;
  ~ContentGuard() { Leave(); }
  ContentGuard(const ContentGuard&) = delete;
  ContentGuard& operator=(const ContentGuard&) = delete;

  void Enter(Drv_FCB* fcb) {
    fcb_ = fcb;
    entered_ = LockContent(fcb);
  }
  void Leave() {
    if (entered_) {
      MemContent* c = entered_;
      entered_ = nullptr;
      UnlockContent(fcb_, c);
    }
  }
  bool held() const { return entered_ != nullptr; }

 private:
  Drv_FCB* fcb_ = nullptr;
  MemContent* entered_ = nullptr;
};

#endif  // REGISTRY_CONTENT_LOCK_H_
