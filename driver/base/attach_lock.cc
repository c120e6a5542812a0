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

void mem_attach_lock_create() {
  if (!g_attach_lock) g_attach_lock = new (g_attach_storage) std::recursive_mutex;
}

void mem_attach_lock_delete() {
  if (g_attach_lock) {
    g_attach_lock->~recursive_mutex();
    g_attach_lock = nullptr;
  }
}

void mem_attach_lock_enter() {
  // A call that comes before start-up (a static constructor of a program
  // that links the driver's objects) makes the lock itself.
  if (!g_attach_lock) mem_attach_lock_create();
  g_attach_lock->lock();
}

void mem_attach_lock_leave() {
  g_attach_lock->unlock();
}
