// MemContent: one named table shared by every file that opens its name.
//
// A content owns the rows (one MemTable) and one MemIndex per key of the
// file that made it; a key that is a dynamic index there has no index in
// the content. Files bind to a content through MemContentRegistry::Attach
// and let it go through CloseContent (registry/content_ops.h).
//
// Share modes. An open mode's bits 0-1 are the access (0 read, 1 write,
// 2 read and write, 3 neither), bits 4-5 what it denies to others (0x30
// reading, 0x20 writing, 0x10 both, 0 nothing; 0x40 means nothing denied).
// A content counts, over the files bound to it, how many deny reading,
// deny writing, read and write; a new opener is refused (5) when its access
// meets a denial or its denial meets a current access.
//
// Each binding keeps the mode that was counted for it, so a close uncounts
// exactly what its open counted, whatever the file's open mode field says
// by then. The counts are 32-bit: any number of holders is counted.
//
// Thread-safety:
//   - lock_ is the content lock: it guards the table's and indexes' data.
//     It is held by the dispatcher around every operation on a bound file,
//     and entered by CREATE's emptying and COPY's reading of a source. It
//     is recursive (nested entry calls of one thread re-enter it), and it
//     answers whether the calling thread holds it (HeldByThisThread): the
//     record operations, the cursor and BUILD check that they run under
//     it (mem_holds_content_lock, registry/content_lock.h) in the builds
//     with DCHECK on. The store objects behind the table and indexes do
//     not know their content, so the check is made where a file reaches
//     them.
//   - bind_mu_ guards shares_ and bindings_. It is a leaf lock: nothing
//     else is entered while it is held.
//   - name_ is guarded by the lock of the registry that lists the content.
//     It carries no GUARDED_BY: a content does not know which registry
//     lists it, so the analysis cannot name that lock.
//   - table_, key_count_ and indexes_ are set at creation and never change.
//   - References (Link/Release) are atomic (ThreadedCInterface). A
//     statement takes none: the file it runs on holds the content, and a
//     file that lets go of the content inside the statement puts its
//     release off until the statement has left the lock (ReleaseLink).
#ifndef REGISTRY_MEM_CONTENT_H_
#define REGISTRY_MEM_CONTENT_H_

#include <cstdint>
#include <vector>

#include "host/mutex.h"
#include "host/objects.h"
#include "host/records.h"
#include "host/thread_annotations.h"

class IMemTable;
class IMemIndex;

// The four share counts of a content.
struct MemShareCounts {
  int32_t deny_read = 0;
  int32_t deny_write = 0;
  int32_t readers = 0;
  int32_t writers = 0;

  // True when a new opener with this mode conflicts with the holders
  // counted here.
  bool Conflicts(uint32_t mode) const;
  // Adds delta (+1 or -1) to the counts that mode touches.
  void Count(uint32_t mode, int32_t delta);
  bool Empty() const { return !deny_read && !deny_write && !readers && !writers; }
};

class MemContent : public ThreadedCInterface, public selement {
 public:
  // Makes an empty content with the layout of the creating file: its table
  // and one index per key that is not a dynamic index. name may be null
  // (the file's name is used). No mode is counted. Returns the content
  // with one reference (its maker's), or null with *err set to 8 when any
  // part cannot be made.
  static MemContent* Make(Drv_FCB* fcb, const char* name, int32_t* err);

  // REQUIRES: the listing registry's lock is held.
  const char* name() const { return name_; }
  // Replaces the name with a copy of name. False (name unchanged) when the
  // copy cannot be made. REQUIRES: the listing registry's lock is held.
  bool SetName(const char* name);

  IMemTable* table() const { return table_; }
  uint32_t key_count() const { return key_count_; }
  // The index at key position i, or null (a dynamic index position, or i
  // out of range).
  IMemIndex* index(uint32_t i) const { return i < key_count_ ? indexes_[i] : nullptr; }

  // The content lock. Leaving its outermost entry drops the references
  // that ReleaseLink put off, after the lock is free.
  void Enter() ACQUIRE(lock_) { lock_.Lock(); }
  void Leave() RELEASE(lock_) NO_THREAD_SAFETY_ANALYSIS {
    if (deferred_releases_ == 0 || lock_.Depth() != 1) {
      lock_.Unlock();
      return;
    }
    int32_t n = deferred_releases_;
    deferred_releases_ = 0;
    lock_.Unlock();
    // The last of these may destroy the content: nothing touches it after.
    while (n-- > 0) Release();
  }
  // Drops a bound file's link: at once, or, when the calling thread holds
  // the lock, once it has left its outermost entry. A file that lets go of
  // its content inside a statement (CLOSE, the final release) leaves the
  // frame holding the lock of a content that must outlive the statement's
  // exit, and the frame takes no reference of its own for that. Not
  // analysed: whether the lock is held is known only at run time.
  void ReleaseLink() NO_THREAD_SAFETY_ANALYSIS {
    if (lock_.HeldByThisThread()) {
      ++deferred_releases_;
    } else {
      Release();
    }
  }
  bool TryEnter() TRY_ACQUIRE(true, lock_) { return lock_.TryLock(); }
  // True when the calling thread holds the content lock.
  bool HeldByThisThread() const { return lock_.HeldByThisThread(); }

  // Compares the opener's declared layout with the content's: the table
  // (fields, memos, key count), then every key. Returns 0 or the structure
  // error the host's routines give (75), naming what differs. A key
  // position without an index matches only a key without components;
  // otherwise the key error names "COMPONENTS".
  int32_t CheckLayout(Drv_FCB* fcb) const;

  // Layout check, share check (5 on a conflict), then binds fcb with mode
  // counted. 52 when fcb is already bound here; 8 when the binding cannot
  // be recorded. On any error nothing is counted.
  int32_t Join(Drv_FCB* fcb, uint32_t mode);
  // Binds fcb with mode counted, without checks (a content just made for
  // it). 52 when already bound, 8 when the binding cannot be recorded.
  int32_t Bind(Drv_FCB* fcb, uint32_t mode);
  // Ends fcb's binding and uncounts the mode its binding counted. False
  // when fcb is not bound here.
  bool Unbind(Drv_FCB* fcb);
  // Number of files bound (holders; temporary links are not holders).
  int32_t BoundFiles() const;
  // A copy of the share counts (for tests and checks).
  MemShareCounts Shares() const;

  // Test support: the share counts equal what the bindings counted, none
  // is negative, and no file is bound twice.
  bool Verify() const;

  // Adds delta (+1 or -1) to the counts of mode.
  // REQUIRES: bind_mu_ is held (Join, Bind and Unbind take it).
  void CountMode(uint32_t mode, int32_t delta) REQUIRES(bind_mu_) { shares_.Count(mode, delta); }

  // Appends copies of every row and every key entry to target, a content
  // of the same layout. Returns 0, or the first error of a copy (8 when
  // memory ran out). REQUIRES: this content's lock is held by the caller;
  // target is reachable by nobody.
  int32_t CopyInto(MemContent* target) const REQUIRES(lock_);

 private:
  struct Binding {
    const Drv_FCB* fcb;
    uint32_t mode;
  };

  MemContent() = default;
  ~MemContent() override;

  // Join and Bind: records the binding and counts its mode, after the
  // share check when check_shares is set.
  int32_t AddBinding(Drv_FCB* fcb, uint32_t mode, bool check_shares);

  friend class MemContentLock;  // names lock_ in its annotations

  char* name_ = nullptr;
  IMemTable* table_ = nullptr;
  uint32_t key_count_ = 0;
  IMemIndex** indexes_ = nullptr;
  RecursiveMutex lock_;
  // References that ReleaseLink put off; touched only by the holder.
  int32_t deferred_releases_ GUARDED_BY(lock_) = 0;
  mutable Mutex bind_mu_;
  MemShareCounts shares_ GUARDED_BY(bind_mu_);
  std::vector<Binding> bindings_ GUARDED_BY(bind_mu_);
};

// Holds a content's lock for a scope, also when a fault unwinds it.
class SCOPED_CAPABILITY MemContentLock {
 public:
  explicit MemContentLock(MemContent* content) ACQUIRE(content->lock_) : content_(content) {
    content_->Enter();
  }
  ~MemContentLock() RELEASE() { content_->Leave(); }
  MemContentLock(const MemContentLock&) = delete;
  MemContentLock& operator=(const MemContentLock&) = delete;

 private:
  MemContent* content_;
};

// The content that fcb is bound to, or null.
inline MemContent* mem_content_of(const Drv_FCB* fcb) {
  return static_cast<MemContent*>(fcb->content);
}

#endif  // REGISTRY_MEM_CONTENT_H_
