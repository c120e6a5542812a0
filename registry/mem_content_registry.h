// MemContentRegistry: the named contents of the process or of one thread.
//
// There is one process-wide registry and one registry per thread (for
// per-thread files whose driver string carries "THREADEDCONTENT"). Names
// are unique within a registry, compared without regard to case.
//
// Lock order. The registry lock is innermost: while it is held nothing
// waits for any other lock (Attach checks, counts and links a content and
// fills the file's fields, but enters no content lock; Copy reads its
// source only after leaving the registry lock). The dispatcher may hold a
// content lock when it calls in here, so a registry call never waits on a
// content lock while holding the registry lock.
//
// Ownership: the registry holds one reference on every content it lists;
// every bound file holds one more. A content that a teardown or REMOVE
// takes out lives on until its last holder lets it go.
//
// Thread-safety: mu_ guards contents_ and the names of the listed
// contents (contents_ is marked GUARDED_BY; the names live in the contents,
// which do not know their registry, so only this comment says it). mu_ is
// recursive and answers whether the calling thread holds it: Find and
// DropAt check it in the builds with DCHECK on. ReleaseAll runs at process
// end or at the end of the registry's own thread only; it takes mu_ too,
// which nothing else holds by then.
#ifndef REGISTRY_MEM_CONTENT_REGISTRY_H_
#define REGISTRY_MEM_CONTENT_REGISTRY_H_

#include <cstdint>

#include "host/mutex.h"
#include "host/objects.h"
#include "host/records.h"
#include "host/thread_annotations.h"
#include "host/threads.h"

class MemContent;

class MemContentRegistry {
 public:
  MemContentRegistry() = default;
  ~MemContentRegistry() { ReleaseAll(); }
  MemContentRegistry(const MemContentRegistry&) = delete;
  MemContentRegistry& operator=(const MemContentRegistry&) = delete;

  // The process-wide registry (made on first use if the library's start-up
  // hook has not run yet).
  static MemContentRegistry* Process();
  // The calling thread's registry, reached through the module's thread
  // instance data; made on first use, so threads that existed before the
  // library was loaded get one too. Null only when memory ran out.
  static MemContentRegistry* ForThread();

  // Index of the content whose name equals name without regard to case,
  // or -1. REQUIRES: mu_ is held.
  int32_t Find(const char* name) const REQUIRES(mu_);

  // Binds fcb to the content of its name, counting mode. Without create:
  // 2 when the name is not listed. With create: a missing content is made
  // from fcb's layout and listed; a listed one held by any bound file
  // gives 5. Otherwise the content's Join decides (layout, shares). On
  // success fcb's table, working row, old row and content fields are set
  // and *created (if given) tells whether the content was made here. On
  // failure nothing stays linked, counted or listed by this call.
  int32_t Attach(Drv_FCB* fcb, bool create, uint32_t mode, bool* created);

  // Copies the content of fcb's name into a new content named new_name,
  // made from fcb's layout, which must match the source's. 2 when the
  // source is missing, 5 when new_name is listed (checked again before the
  // copy is listed) or when fcb holds a different content's lock, 8 when
  // the copy cannot be made, a structure error when the layouts differ.
  // The copy counts no share modes.
  int32_t Copy(Drv_FCB* fcb, const char* new_name);

  // Renames the content of fcb's name. 2 when missing; 5 when it is held
  // by a bound file or new_name is listed (its own name in other letter
  // case included); 8 when the name cannot be copied.
  int32_t Rename(Drv_FCB* fcb, const char* new_name);

  // Takes the content of fcb's name out and drops the registry's
  // reference. 2 when missing, 5 when held by a bound file.
  int32_t Remove(Drv_FCB* fcb);

  // Takes content out if it is listed here and no file is bound to it
  // (the undo of a CREATE whose later steps failed).
  void Discard(MemContent* content);

  // Takes every content out and drops the registry's reference on each.
  void ReleaseAll();

  // Number of listed contents.
  int32_t Count();

  // Test support: names are unique without regard to case and every
  // listed content's counts are true (MemContent::Verify).
  bool Verify();

 private:
  MemContent* At(int32_t i) const REQUIRES(mu_);
  // Takes entry i out of the list and drops the registry's reference.
  // REQUIRES: mu_ is held.
  void DropAt(int32_t i) REQUIRES(mu_);

  mutable RecursiveMutex mu_;
  exp_array contents_ GUARDED_BY(mu_);
};

// Library hooks of the registries, listed in the module descriptor.
// process start: makes the process-wide registry; process end: releases
// it; thread start: makes the calling thread's registry; thread end:
// releases it.
void mem_registry_process_start();
void mem_registry_process_end();
void mem_registry_thread_start();
void mem_registry_thread_end();

// The per-thread instance data that the registries keep in the module's
// thread data (host/threads.h): the module descriptor's thread_data_size
// must be at least kMemRegistryThreadDataSize; with less, each thread's
// registry is kept in a thread-local of the library instead (made on first
// use, released when the thread ends).
struct MemRegistryThreadData {
  MemContentRegistry* registry;
};
constexpr uint32_t kMemRegistryThreadDataSize = sizeof(MemRegistryThreadData);

#endif  // REGISTRY_MEM_CONTENT_REGISTRY_H_
