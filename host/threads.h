// Threads and module start-up of a driver library.
//
// A driver library hands its process and thread attach and detach to the
// host through the four __sys routines, passing a module descriptor with its
// hooks. The runtime runs the process hooks when the library is loaded and
// unloaded, and the thread hooks for every thread that calls into it.
#ifndef HOST_THREADS_H_
#define HOST_THREADS_H_

#include <cstdint>

#include "export.h"

// Reasons of a library entry (Windows' own names, with its values, where
// <windows.h> has defined them already).
#ifndef DLL_PROCESS_ATTACH
enum : int32_t {
  DLL_PROCESS_DETACH = 0,
  DLL_PROCESS_ATTACH = 1,
  DLL_THREAD_ATTACH = 2,
  DLL_THREAD_DETACH = 3,
};
#endif

typedef void (*OrvHook)();

// What a module tells the runtime at start-up.
struct OrvModule {
  const char* name;
  OrvHook process_start;
  OrvHook process_end;
  OrvHook thread_start;
  OrvHook thread_end;
  // Per-thread instance data: size of one instance, made zeroed for a
  // thread on first use of THR$GetInstance and freed when the thread ends.
  uint32_t thread_data_size;
};

extern "C" {
ORV_API int32_t __sysinit(void* handle, OrvModule* module, void* reserved, int32_t reason);
ORV_API int32_t __systerm(void* handle, OrvModule* module, void* reserved, int32_t reason);
ORV_API int32_t __systhrinit(void* handle, OrvModule* module, void* reserved, int32_t reason);
ORV_API int32_t __systhrterm(void* handle, OrvModule* module, void* reserved, int32_t reason);
// The calling thread's instance data of the module (made, zeroed and passed
// through the module's thread_start hook on first use, so threads that
// existed before the module was loaded get theirs too).
ORV_API void* THR$GetInstance(OrvModule* module);
// A number that identifies the calling thread of the runtime (1, 2, ...).
ORV_API intptr_t Orv$THREAD();
}

#endif  // HOST_THREADS_H_
