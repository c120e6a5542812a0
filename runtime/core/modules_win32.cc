// The end of a thread on Windows: a TLS callback of OrvRUN.dll.
//
// The system calls a library's TLS callbacks for every thread that ends,
// before the library's entry point, in the order of their sections. This
// one lies in .CRT$XLB, ahead of the C runtime's own (.CRT$XLC on), which
// release the thread's C++ thread-locals: so the thread-end hooks of the
// modules still find the thread's state of this runtime (its error texts,
// its string stack), as they do on POSIX systems.
#include <windows.h>

#include "runtime/core/modules.h"

namespace orv_core {

void WatchThreadEnd() {
  // Nothing to arrange: every thread's end reaches the callback below.
}

}  // namespace orv_core

namespace {

void NTAPI OnThreadEvent(PVOID /*module*/, DWORD reason, PVOID /*reserved*/) {
  if (reason == DLL_THREAD_DETACH) orv_core::EndThisThreadInstances();
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLB"), used))
const PIMAGE_TLS_CALLBACK orv_thread_end_callback = OnThreadEvent;
