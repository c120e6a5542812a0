// The frame's content lock: entered before every operation on an attached
// file and left after it.
//
// LockContent enters the lock of the content the file is bound to and
// returns that content, pinned by a reference taken under the file's lock
// (driver/base/file_lock.h), so that it stays alive even when the operation
// (CLOSE, detach, a nested CLOSE of a snapshot restore) unbinds the file. UnlockContent leaves
// exactly the content that LockContent returned and drops the pin. Binding
// and unbinding never enter or leave this lock on the frame's behalf.
//
// Thread-safety: Drv_FCB::content is read and written only under the
// file's lock, which every caller holds (REQUIRES below). The content lock
// is recursive; it is entered after the file lock and AttachLock, and
// before the registry's lock.
#ifndef REGISTRY_CONTENT_LOCK_H_
#define REGISTRY_CONTENT_LOCK_H_

#include "host/records.h"

class MemContent;

// The content entered, or null when the file is not bound.
// REQUIRES: this thread holds the lock of fcb->file.
MemContent* LockContent(Drv_FCB* fcb);
// Leaves entered (which LockContent returned; null does nothing).
void UnlockContent(Drv_FCB* fcb, MemContent* entered);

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
