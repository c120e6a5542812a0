// The runtime's record of the driver modules that started up through
// __sysinit, and of the per-thread instance data each module handed out.
//
// Invariants:
//   - a module is registered from __sysinit until __systerm; after that no
//     hook of it runs again (its code may be unmapped);
//   - each (module, thread) pair has at most one instance; it is made by
//     THR$GetInstance, passed through thread_start, and torn down through
//     thread_end exactly once: when its thread ends, by __systhrterm, or by
//     __systerm, whichever comes first.
//
// Thread-safety: the module table is guarded by g_modules_mu (modules.cc).
// A hook never runs while that lock is held, so hooks may call back into
// the runtime freely.
#ifndef RUNTIME_CORE_MODULES_H_
#define RUNTIME_CORE_MODULES_H_

#include <cstdint>

#include "host/threads.h"

namespace orv_core {

// Tears down every instance of the calling thread, of every module: at its
// end. The platform's part calls it (modules_posix.cc: a thread-local
// sentinel's destructor; on Windows a TLS callback of OrvRUN.dll).
void EndThisThreadInstances();
// Makes sure EndThisThreadInstances runs when the calling thread ends.
void WatchThreadEnd();

// Number of instances that the module has alive (for tests).
int32_t ModuleInstanceCount(const OrvModule* module);
// Whether the module is registered (between __sysinit and __systerm).
bool ModuleRegistered(const OrvModule* module);

}  // namespace orv_core

#endif  // RUNTIME_CORE_MODULES_H_
