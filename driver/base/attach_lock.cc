// AttachLock's storage and its four calls.
#include "driver/base/attach_lock.h"

#include <mutex>
#include <new>

namespace {

// AttachLock lives in static storage and is constructed and destroyed by
// the process hooks, so that it exists exactly while the module is started.
alignas(std::recursive_mutex) unsigned char g_attach_storage[sizeof(std::recursive_mutex)];
std::recursive_mutex* g_attach_lock = nullptr;

}  // namespace

MemAttachLock mem_attach_lock;

void mem_attach_lock_create() {
  if (!g_attach_lock) g_attach_lock = new (g_attach_storage) std::recursive_mutex;
}

void mem_attach_lock_delete() {
  if (g_attach_lock) {
    g_attach_lock->~recursive_mutex();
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
  g_attach_lock->lock();
}

void mem_attach_lock_leave() NO_THREAD_SAFETY_ANALYSIS {
  g_attach_lock->unlock();
}
