// The driver's registration record and entry function: the two symbols the
// library exports.
//
// MEM_DrvReg is the 192-byte record (on the 32-bit build; pointer fields
// widen on 64-bit builds) the host reads to learn the driver's name, its
// control-block sizes, the operation and field type codes it offers and
// the entry address. MEMORY is the entry the host calls for every file
// statement (driver/entry.cc).
#ifndef DRIVER_REGISTRATION_H_
#define DRIVER_REGISTRATION_H_

#include <cstdint>

#include "host/records.h"

#define MEMX_EXPORT __attribute__((visibility("default")))

extern "C" {
MEMX_EXPORT extern const DrvReg MEM_DrvReg;
MEMX_EXPORT intptr_t MEMORY(int32_t op, FileObject* file, const intptr_t* args);
}

// The code lists the record points at: 60 operation codes, 20 field type
// codes, each list behind its count byte, then two zero bytes.
extern const uint8_t kMemCodeLists[84];

#endif  // DRIVER_REGISTRATION_H_
