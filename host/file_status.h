// What the runtime tells a driver about a file and about the other drivers
// a file could be handed to.
//
// Thread-safety: every routine may be called from any thread.
#ifndef HOST_FILE_STATUS_H_
#define HOST_FILE_STATUS_H_

#include <cstdint>

#include "export.h"
#include "records.h"

extern "C" {
// The number of the LOGOUT transaction the file takes part in; 0 when it
// takes part in none.
ORV_API int32_t Orv$getLogoutNumber(FileObject* file);
// The number of the registered driver of that name (loaded on first use),
// or 0 when there is none. Lets a driver check a driver change before it
// lets the file go.
ORV_API int32_t Orv$DriverNumber(const char* name);
// True when number is the number of a registered driver.
ORV_API bool Orv$IsDriverNumber(intptr_t number);
}

#endif  // HOST_FILE_STATUS_H_
