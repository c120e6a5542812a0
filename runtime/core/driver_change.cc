// What a driver may ask before it hands a file to another driver, and the
// file's transaction standing.
//
// The handing over itself (ORV$FILE_DESTROY, Orv$CHANGE_FILE,
// Orv$CHANGE_DRIVER) is a file statement (runtime/core/statements.cc). A driver
// that is asked to hand a file over checks here first that the driver it
// is to go to exists, because letting the file go releases its binding and
// may release an unheld content with it: a change that is refused
// afterwards would lose the table for nothing.

#include <string>

#include "host/file_status.h"
#include "runtime/core/driver_registry.h"

extern "C" int32_t Orv$getLogoutNumber(FileObject* /*file*/) {
  // The runtime runs no LOGOUT transactions: no file takes part in one.
  return 0;
}

extern "C" int32_t Orv$DriverNumber(const char* name) {
  if (name == nullptr) return 0;
  std::string why;
  const orv::RtDriver* d = orv::FindDriver(name, &why);
  return d != nullptr ? d->number : 0;
}

extern "C" bool Orv$IsDriverNumber(intptr_t number) {
  if (number < 1 || number > INT32_MAX) return false;
  return orv::DriverByNumber(static_cast<int32_t>(number)) != nullptr;
}
