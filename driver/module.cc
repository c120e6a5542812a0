// Library load and unload and the module descriptor.
//
// The platform runs LibraryLoad when the library (or a program that links
// the driver's objects) starts and LibraryUnload when it ends; they hand
// the module descriptor to the host, whose start-up and shut-down routines
// run the descriptor's process hooks, and its thread hooks for every
// thread that calls into the driver.
#include "driver/base/module.h"

#include <cstddef>

#include "driver/base/attach_lock.h"
#include "registry/mem_content_registry.h"

extern "C" void* __dso_handle;

namespace {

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
