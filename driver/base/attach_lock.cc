// AttachLock's storage and its four calls.
#include "driver/base/attach_lock.h"

#include <new>

#include "host/mutex.h"

namespace {

// AttachLock lives in static storage and is constructed and destroyed by
// the process hooks, so that it exists exactly while the module is started.
// It is a RecursiveMutex: a critical section on Windows.
alignas(RecursiveMutex) unsigned char g_attach_storage[sizeof(RecursiveMutex)];
RecursiveMutex* g_attach_lock = nullptr;

}  // namespace

MemAttachLock mem_attach_lock;

void mem_attach_lock_create() {
  if (!g_attach_lock) g_attach_lock = new (g_attach_storage) RecursiveMutex;
}

void mem_attach_lock_delete() {
  if (g_attach_lock) {
    g_attach_lock->~RecursiveMutex();
    g_attach_lock = nullptr;
  }
}

// Enter and leave are not analysed: they hold the lock in the storage
// above on behalf of the name mem_attach_lock, which the analysis cannot
// tie together.
void mem_attach_lock_enter() NO_THREAD_SAFETY_ANALYSIS {
  // A call that comes before start-up (a static constructor of a program
  // that links the driver's objects) makes the lock itself.
  if (!g_attach_lock) mem_attach_lock_create();
  g_attach_lock->Lock();
}

void mem_attach_lock_leave() NO_THREAD_SAFETY_ANALYSIS {
  g_attach_lock->Unlock();
}
