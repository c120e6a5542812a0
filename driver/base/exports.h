// The two symbols the library exports: the registration record MEM_DrvReg
// and the entry function MEMORY.
//
// Declared here so that every folder of the driver may name them (the
// design-time import attaches a file with the driver's own record, as the
// frame does); they are defined at the top, in driver/registration.cc and
// driver/entry.cc, because the record names the design-time factory and
// the entry runs the frame.
#ifndef DRIVER_BASE_EXPORTS_H_
#define DRIVER_BASE_EXPORTS_H_

#include <cstdint>

#include "host/records.h"

#define MEMX_EXPORT __attribute__((visibility("default")))

extern "C" {
MEMX_EXPORT extern const DrvReg MEM_DrvReg;
MEMX_EXPORT intptr_t MEMORY(int32_t op, FileObject* file, const intptr_t* args);
}

#endif  // DRIVER_BASE_EXPORTS_H_
