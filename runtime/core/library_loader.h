// The platform's loading of libraries by path: dlopen on POSIX systems
// (library_loader_posix.cc), LoadLibraryA on Windows (library_loader_win32.cc).
//
// Thread-safety: every call may come from any thread.
#ifndef RUNTIME_CORE_LIBRARY_LOADER_H_
#define RUNTIME_CORE_LIBRARY_LOADER_H_

#include <string>

namespace orv_core {

// The file name of a driver's library: the MEMORY driver's is the one its
// registration record names ("OrvMEMX.DLL"; on POSIX systems its SONAME,
// libOrvMEMX.so.0), another driver NAME's is libOrvNAME.so (OrvNAME.DLL).
// upper is the driver's name in upper case.
std::string DriverLibraryFile(const std::string& upper);

// The directory of the runtime's own library, "" when it cannot be told.
std::string RuntimeDirectory();

// Loads the library at path (its own symbols kept to itself); null with the
// platform's reason in *error.
void* OpenLibrary(const std::string& path, std::string* error);
// The address of an exported name of the library, or null.
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

}  // namespace orv_core

#endif  // RUNTIME_CORE_LIBRARY_LOADER_H_
