// Loading libraries with dlopen.
#include <dlfcn.h>

#include "host/statements.h"
#include "runtime/core/library_loader.h"

namespace orv_core {

#ifndef ORV_MEMORY_LIBRARY
#error "the build names the MEMORY driver's library (runtime/CMakeLists.txt)"
#endif

std::string DriverLibraryFile(const std::string& upper) {
  // The MEMORY driver is loaded by its SONAME (libOrvMEMX.so.0), which an
  // installation without the development link has too.
  return upper == "MEMORY" ? ORV_MEMORY_LIBRARY : "libOrv" + upper + ".so";
}

std::string RuntimeDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&Orv$FILE_OP), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void* OpenLibrary(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    const char* e = dlerror();
    *error = e != nullptr ? e : path;
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return dlsym(library, name);
}

void CloseLibrary(void* library) {
  dlclose(library);
}

}  // namespace orv_core
