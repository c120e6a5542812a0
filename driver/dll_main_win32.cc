// The library entry of OrvMEMX.DLL.
//
// Windows calls it for the process and for every thread that starts or
// ends while the library is loaded; each reason goes to its host routine
// with the module handle, the module descriptor and the reserved argument,
// and the entry returns that routine's result. The start-up routine is
// also reached by driver/module.cc's constructor, which runs first; a
// second start-up of a started module changes nothing.
#include <windows.h>

#include "driver/base/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return __sysinit(instance, mem_module(), reserved, DLL_PROCESS_ATTACH);
    case DLL_THREAD_ATTACH:
      return __systhrinit(instance, mem_module(), reserved, DLL_THREAD_ATTACH);
    case DLL_THREAD_DETACH:
      return __systhrterm(instance, mem_module(), reserved, DLL_THREAD_DETACH);
    case DLL_PROCESS_DETACH:
      return __systerm(instance, mem_module(), reserved, DLL_PROCESS_DETACH);
    default:
      return TRUE;
  }
}
