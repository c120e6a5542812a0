// Loading libraries with LoadLibraryA.
#include <windows.h>

#include "host/statements.h"
#include "runtime/core/library_loader.h"

namespace orv_core {

#ifndef ORV_MEMORY_LIBRARY
#error "the build names the MEMORY driver's library (runtime/CMakeLists.txt)"
#endif

// The comparison is case-sensitive, so upper must already be in upper case; "ABC" gives
// "OrvABC.DLL".
std::string DriverLibraryFile(const std::string& upper) {
  return upper == "MEMORY" ? ORV_MEMORY_LIBRARY : "Orv" + upper + ".DLL";
}

std::string RuntimeDirectory() {
  HMODULE self = nullptr;
  // Finds the module by an address inside it, so its file name need not be known; the reference
  // count stays unchanged, so self must not be freed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&Orv$FILE_OP), &self)) {
    return "";
  }
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(self, path, sizeof path);
  // A count equal to the buffer size means the path was cut off.
  if (n == 0 || n == sizeof path) return "";
  std::string s(path, n);
  size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

void* OpenLibrary(const std::string& path, std::string* error) {
  // No message box of the system's when the library or one it needs is
  // missing: the caller reports the failure.
  UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryA(path.c_str());
  // Read before SetErrorMode and FormatMessageA, since either may overwrite the thread's last
  // error.
  DWORD code = GetLastError();
  SetErrorMode(mode);
  if (library == nullptr && error != nullptr) {
    char text[256] = "";
    // System messages usually end in a line break, which the loop below trims; if code 126 had no
    // message, "error 126" would follow the path.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    *error = path + ": " + (n > 0 ? std::string(text, n) : "error " + std::to_string(code));
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// Drops one reference; the library stays loaded while others remain.
void CloseLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace orv_core
