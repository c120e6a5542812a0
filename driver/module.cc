// Library load and unload, the module descriptor and AttachLock.
//
// The platform runs LibraryLoad when the library (or a program that links
// the driver's objects) starts and LibraryUnload when it ends; they hand
// the module descriptor to the host, whose start-up and shut-down routines
// run the descriptor's process hooks, and its thread hooks for every
// thread that calls into the driver.
#include "driver/module.h"

#include <cstddef>
#include <mutex>
#include <new>

#include "driver/attach_lock.h"
#include "registry/mem_content_registry.h"

extern "C" void* __dso_handle;

namespace {

// AttachLock lives in static storage and is constructed and destroyed by
// the process hooks, so that it exists exactly while the module is started.
alignas(std::recursive_mutex) unsigned char g_attach_storage[sizeof(std::recursive_mutex)];
std::recursive_mutex* g_attach_lock = nullptr;

void ProcessStart() {
  mem_attach_lock_create();
  mem_registry_process_start();
}
void ProcessEnd() {
  mem_registry_process_end();
  mem_attach_lock_delete();
}
void ThreadStart() {
  mem_registry_thread_start();
}
void ThreadEnd() {
  mem_registry_thread_end();
}

// The module's data: the marker "!ORV", then the descriptor directly
// behind it. The marker takes the last four bytes before the descriptor's
// aligned place, so that neither is packed out of alignment.
struct ModuleData {
  char unused[alignof(OrvModule) > 4 ? alignof(OrvModule) - 4 : 0];
  char marker[4];
  OrvModule module;
};
static_assert(offsetof(ModuleData, module) == offsetof(ModuleData, marker) + 4,
              "the descriptor lies directly behind the marker");

ModuleData g_module = {
    {},
    {'!', 'O', 'R', 'V'},
    {"OrvMEMX", ProcessStart, ProcessEnd, ThreadStart, ThreadEnd, kMemRegistryThreadDataSize},
};

__attribute__((constructor)) void LibraryLoad() {
  __sysinit(&__dso_handle, &g_module.module, nullptr, DLL_PROCESS_ATTACH);
}

__attribute__((destructor)) void LibraryUnload() {
  __systerm(&__dso_handle, &g_module.module, nullptr, DLL_PROCESS_DETACH);
}

}  // namespace

OrvModule* mem_module() {
  return &g_module.module;
}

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
