// Reference-counted objects and the host's growable array.
#ifndef HOST_OBJECTS_H_
#define HOST_OBJECTS_H_

#include <atomic>
#include <cstdint>

#include "export.h"

// Base of every object that several holders share. An object starts with
// one reference (its maker's); Link adds one, Release drops one and
// destroys the object when none remain.
//
// Thread-safety: Link, Release and the two counts are atomic; the object's
// own data is guarded by whatever its owner says.
class ORV_API ThreadedCInterface {
 public:
  ThreadedCInterface();
  virtual ~ThreadedCInterface();
  // Called once before the object is destroyed by its last Release.
  virtual void BeforeDispose();

  // Adds a reference; returns the new number of references.
  int32_t Link();
  // Drops a reference; destroys the object at the last one. Returns the
  // number of references that remain (0: the object is gone).
  int32_t Release();
  // Number of references held.
  int32_t GetUsage() const { return refs_.load(std::memory_order_acquire); }
  // Number of references beyond the maker's (0: nobody but the maker).
  int32_t GetCount() const { return GetUsage() - 1; }

  ThreadedCInterface(const ThreadedCInterface&) = delete;
  ThreadedCInterface& operator=(const ThreadedCInterface&) = delete;

 private:
  std::atomic<int32_t> refs_;
};

extern "C" {
ORV_API int32_t ThreadedCInterface$Link(ThreadedCInterface* object);
ORV_API int32_t ThreadedCInterface$Release(ThreadedCInterface* object);
ORV_API int32_t ThreadedCInterface$GetUsage(const ThreadedCInterface* object);
}

// An element of an exp_array. The array owns its elements: removing one
// without taking it out destroys it.
class ORV_API selement {
 public:
  selement() = default;
  virtual ~selement();
};

// A growable array of selement pointers. Not thread-safe: its owner names
// the lock that guards it.
class ORV_API exp_array {
 public:
  exp_array();
  ~exp_array();  // destroys the elements still held
  exp_array(const exp_array&) = delete;
  exp_array& operator=(const exp_array&) = delete;

  int32_t Count() const { return count_; }
  selement* At(int32_t i) const { return items_[i]; }
  // Appends e; returns false when memory ran out (e is not taken).
  bool Add(selement* e);
  // Sets slot i (0 <= i < Count()) to e without destroying the old one.
  void Set(int32_t i, selement* e) { items_[i] = e; }
  // Takes element i out, closing the gap; returns it (not destroyed).
  selement* Take(int32_t i);
  // Index of e, or -1.
  int32_t Find(const selement* e) const;
  // Destroys every element and empties the array.
  void Clear();

 private:
  selement** items_;
  int32_t count_;
  int32_t cap_;
};

#endif  // HOST_OBJECTS_H_
