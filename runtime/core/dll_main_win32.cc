// The library entry of OrvRUN.dll: the end of a thread.
//
// A thread's instance data of the modules (runtime/core/modules.h) is torn
// down when the system tells the runtime that the thread ends; a module's
// own library entry may have done so already for its instances.
#include <windows.h>

#include "runtime/core/modules.h"

namespace orv_core {

void WatchThreadEnd() {
  // Nothing to arrange: every thread's end reaches DllMain below.
}

}  // namespace orv_core

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_THREAD_DETACH) orv_core::EndThisThreadInstances();
  return TRUE;
}
