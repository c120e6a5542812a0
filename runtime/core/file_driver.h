// The driver that serves a file's statements.
//
// A file that File::Declare made (an OrvFile) names its driver; it is
// loaded by name on the first statement and kept in the file. A FileObject
// made elsewhere (a driver's own fixtures) is served by the driver whose
// registration record its attached Drv_FCB names, else by the one a driver
// change gave it, else by "MEMORY".
//
// Thread-safety: an OrvFile's driver is atomic; the drivers of other
// FileObjects after a change are guarded by raw_mu (file_driver.cc).
#ifndef RUNTIME_CORE_FILE_DRIVER_H_
#define RUNTIME_CORE_FILE_DRIVER_H_

#include <string>

#include "host/records.h"
#include "runtime/core/driver_registry.h"

namespace orv {

// The entry that serves statements on file; null with the reason in
// *error (empty when there is none to give) when no driver can be found.
// REQUIRES: file != nullptr.
DriverEntry EntryOf(FileObject* file, std::string* error);

// Hands the file to driver d. False when either is null or the file is
// attached: its Drv_FCB belongs to the driver that made it, so only a
// released file can change hands.
bool ChangeFileDriver(FileObject* file, const RtDriver* d);

}  // namespace orv

#endif  // RUNTIME_CORE_FILE_DRIVER_H_
